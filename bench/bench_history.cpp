#include "core/TranscriptionHistory.h"
#include "platform/unavailable/UnavailablePlatform.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include <benchmark/benchmark.h>

namespace {
// A history file of `count` dictations of about 40 words each.
QString writeHistory(const QTemporaryDir& dir, int count) {
    const QString path = dir.filePath(QStringLiteral("history.json"));
    QFile::remove(path);
    TranscriptionHistory history(path);
    const QString raw =
        QStringLiteral("ähm also ich wollte sagen dass wir das Meeting auf Donnerstag verschieben "
                       "und die Präsentation https://example.com/deck vorher noch durchgehen ");
    const QString polished =
        QStringLiteral("Ich wollte sagen, dass wir das Meeting auf Donnerstag verschieben und die "
                       "Präsentation (https://example.com/deck) vorher noch durchgehen. Passt das "
                       "für alle? Bitte gebt mir bis morgen Bescheid, danke!");
    for (int i = 0; i < count; ++i)
        history.add(raw + QString::number(i), polished, QStringLiteral("professional"), 1.234 + i);
    return path;
}

static void BM_LoadFullHistory(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = writeHistory(dir, TranscriptionHistory::maxEntries);
    for (auto _ : state) {
        TranscriptionHistory history(path);
        benchmark::DoNotOptimize(history.totalCount());
    }
    state.counters["bytes"] = QFile(path).size();
}
BENCHMARK(BM_LoadFullHistory)->Unit(benchmark::kMillisecond);

void addOne(TranscriptionHistory& history) {
    history.add(QStringLiteral("raw text"), QStringLiteral("Polished text of a dictation."),
                QStringLiteral("clean"), 2.5);
}
} // namespace

// Insert and cut to 500, as the dictation waits for it; the file is written
// behind (outside the timing here, see BM_AddAndWrite).
static void BM_AddOnFullHistory(benchmark::State& state) {
    QTemporaryDir dir;
    TranscriptionHistory history(writeHistory(dir, TranscriptionHistory::maxEntries));
    for (auto _ : state) {
        addOne(history);
        state.PauseTiming();
        history.flush();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AddOnFullHistory)->Unit(benchmark::kMillisecond);

// Until the new history is on disk: encoding, writing, syncing and the rename.
static void BM_AddAndWrite(benchmark::State& state) {
    QTemporaryDir dir;
    TranscriptionHistory history(writeHistory(dir, TranscriptionHistory::maxEntries));
    for (auto _ : state) {
        addOne(history);
        history.flush();
    }
}
BENCHMARK(BM_AddAndWrite)->Unit(benchmark::kMillisecond);

// The load of the store and an add, as at the first dictation after a launch.
static void BM_LoadThenAdd(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = writeHistory(dir, TranscriptionHistory::maxEntries);
    for (auto _ : state) {
        auto history = std::make_unique<TranscriptionHistory>(path);
        addOne(*history);
        state.PauseTiming();
        history.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadThenAdd)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    installUnavailablePlatform();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
