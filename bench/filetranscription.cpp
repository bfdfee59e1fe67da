// The file job's own cost next to ffmpeg's: a 10-minute recording through the
// whole media road (compression, reading the result, a local run whose
// interpreter answers at once, clean-up) against the bare ffmpeg run with the
// same command line; and the process's peak memory while a 1 GB video goes
// through the job.
//
//   build/dev/filetranscription --benchmark_repetitions=5

#include "TaskRunner.h"
#include "core/AppSettings.h"
#include "filetranscription/FileTranscriptionService.h"
#include "platform/Endpoints.h"
#include "platform/Locations.h"
#include "platform/Platform.h"
#include "platform/unavailable/UnavailablePlatform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Created on the first call and shared by every helper; the directory and all generated media are
// removed when the program exits.
QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}

class ScratchLocations : public Locations {
  public:
    QString appSupportDir() const override { return scratch().path() + QStringLiteral("/support"); }
    QString tempDir() const override { return scratch().path() + QStringLiteral("/tmp"); }
};

// Runs ffmpeg with both outputs discarded and no timeout; returns true only when the process
// finished and exited with 0.
bool ffmpeg(const QStringList& args) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(QStringLiteral("/usr/bin/ffmpeg"), args);
    return p.waitForFinished(-1) && p.exitCode() == 0;
}

const QString& tenMinutes() {
    // Generated on the first call only, which comes before the timed loop, so later calls and
    // every iteration reuse the same file.
    static const QString path = [] {
        const QString p = scratch().filePath(QStringLiteral("ten-minutes.wav"));
        ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=600", "-ac", "1", "-ar", "44100", "-y", p});
        return p;
    }();
    return path;
}

// About 1 GB of raw video with a sound track.
const QString& oneGigabyteVideo() {
    // A raw 1280x720 yuv420p frame is 1280 × 720 × 1.5 = 1,382,400 bytes; 30 frames per second for
    // 26 s gives about 1.08 GB, plus the PCM track.
    static const QString path = [] {
        const QString p = scratch().filePath(QStringLiteral("big.mkv"));
        ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30", "-f", "lavfi", "-i",
                "sine=frequency=300", "-t", "26", "-c:v", "rawvideo", "-pix_fmt", "yuv420p", "-c:a",
                "pcm_s16le", "-y", p});
        return p;
    }();
    return path;
}

// VmHWM is the peak resident size in kB: from a line like "VmHWM:   123456 kB" the text after the
// six-character prefix, trimmed, gives 123456; the result is 0 if the line is missing.
long peakRssKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

void resetPeakRss() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

// Waits through runTask for the transcription's outcome; a failed result marks the benchmark with
// the error text.
void transcribeOnce(benchmark::State& state, const QString& source) {
    auto out = runTask(FileTranscriptionService::shared().transcribe(source));
    if (!out.ok()) state.SkipWithError(out.errorText().toStdString().c_str());
    benchmark::DoNotOptimize(out.value);
}

void BM_JobOnTenMinutes(benchmark::State& state) {
    const QString source = tenMinutes();
    for (auto _ : state)
        transcribeOnce(state, source);
}

void BM_BareFfmpegOnTenMinutes(benchmark::State& state) {
    const QString source = tenMinutes();
    const QString out = scratch().filePath(QStringLiteral("bare.mp3"));
    for (auto _ : state)
        ffmpeg({"-i", source, "-ac", "1", "-ar", "16000", "-b:a", "48k", "-y", out});
}

void BM_JobOnOneGigabyteVideo(benchmark::State& state) {
    const QString source = oneGigabyteVideo();
    const double sizeMb = QFileInfo(source).size() / 1048576.0;
    // The peak is reset first, so the growth reported below is the job's own rise above the level
    // at this point.
    resetPeakRss();
    const long before = peakRssKb();
    for (auto _ : state)
        transcribeOnce(state, source);
    state.counters["source_MB"] = sizeMb;
    // The kB figure is divided by 1024, so MB here means MiB.
    state.counters["peak_rss_growth_MB"] = (peakRssKb() - before) / 1024.0;
}

} // namespace

// Fixed iteration counts, since every run is a whole media job; the video job runs only once.
BENCHMARK(BM_BareFfmpegOnTenMinutes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JobOnTenMinutes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JobOnOneGigabyteVideo)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Set before AppSettings is first used, so its settings file lands in the scratch directory.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       scratch().filePath(QStringLiteral("config")));
    installUnavailablePlatform();
    Platform::install<Locations>(std::make_shared<ScratchLocations>());
    QDir().mkpath(scratch().filePath(QStringLiteral("tmp")));
    // A local run whose interpreter answers at once: what is left is our own work and ffmpeg's.
    const QString python = scratch().filePath(QStringLiteral("python3"));
    QFile script(python);
    script.open(QIODevice::WriteOnly);
    script.write("#!/bin/sh\necho transcript\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    Endpoints::get().pythonCandidates = {python};
    AppSettings::shared().setSttProvider(QStringLiteral("local"));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
