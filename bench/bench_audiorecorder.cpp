// WAV encoding of a minute of samples, and start() to the first captured
// buffer (needs a PulseAudio server with a default source: run inside
// scripts/desktop-env; a low-latency recording is kept open beside it, as a
// real microphone's steady clock would be, because an idle null sink renders
// in two-second blocks).
#include "core/AudioRecorder.h"
#include "platform/Clock.h"
#include "platform/Locations.h"
#include "platform/Platform.h"
#include "platform/linux/ModuleAudioInput.h"
#include "platform/unavailable/UnavailablePlatform.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

struct TempLocations : Locations {
    QTemporaryDir dir;
    QString appSupportDir() const override { return dir.path(); }
    QString tempDir() const override { return dir.path(); }
};

void BM_CreateWavOfOneMinute(benchmark::State& state) {
    const QByteArray samples(60 * 64000, '\x01');
    for (auto _ : state)
        benchmark::DoNotOptimize(AudioRecorder::createWAV(samples, 16000.0));
    state.SetBytesProcessed(state.iterations() * samples.size());
}
BENCHMARK(BM_CreateWavOfOneMinute)->Unit(benchmark::kMicrosecond);

void BM_StartToFirstBuffer(benchmark::State& state) {
    AudioRecorder recorder;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        recorder.start();
        const qint64 started = t.nsecsElapsed();
        if (!recorder.isRecording()) {
            state.SkipWithError("capture did not start");
            break;
        }
        while (recorder.capturedByteCount() == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (qEnvironmentVariableIsSet("BW_TRACE"))
            fprintf(stderr, "start %.1f ms, first buffer %.1f ms\n", started / 1e6, t.nsecsElapsed() / 1e6);
        state.PauseTiming();
        recorder.stop();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartToFirstBuffer)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    installUnavailablePlatform();
    Platform::install<Locations>(std::make_shared<TempLocations>());
    Platform::install<AudioInput>(std::make_shared<ModuleAudioInput>());
    QProcess keeper;
    QElapsedTimer sinceRead;
    bool lowLatency = false; // the keeper's reads come at its short period
    QObject::connect(&keeper, &QProcess::readyReadStandardOutput, [&] {
        keeper.readAllStandardOutput();
        if (sinceRead.isValid() && sinceRead.elapsed() < 50) lowLatency = true;
        sinceRead.start();
    });
    keeper.start(QStringLiteral("/usr/bin/parec"),
                 {QStringLiteral("--latency-msec=10"), QStringLiteral("--raw")});
    QElapsedTimer settling;
    settling.start();
    while (!lowLatency && settling.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    // The process's first capture, with the audio backend still to be set up
    // (and loaded): what a user meets at the first dictation after launch.
    {
        AudioRecorder first;
        QElapsedTimer t;
        t.start();
        first.start();
        const qint64 started = t.nsecsElapsed();
        while (first.isRecording() && first.capturedByteCount() == 0 && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        fprintf(stderr, "first capture of the process: start %.1f ms, first buffer %.1f ms\n", started / 1e6,
                t.nsecsElapsed() / 1e6);
        first.stop();
    }
    // Let the source settle into low latency before measuring: until a fresh
    // capture gets its first buffer within 200 ms (a few tries at most).
    for (int attempt = 0; attempt < 10; ++attempt) {
        AudioRecorder warmup;
        QElapsedTimer t;
        t.start();
        warmup.start();
        while (warmup.capturedByteCount() == 0 && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        warmup.stop();
        if (t.elapsed() < 200) break;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    keeper.kill();
    keeper.waitForFinished();
    return 0;
}
