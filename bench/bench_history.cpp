#include "core/TranscriptionHistory.h"
#include "platform/unavailable/UnavailablePlatform.h"

#include <QFile>
#include <QTemporaryDir>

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
} // namespace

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

// Insert, cut to 500 and rewrite the whole file atomically.
static void BM_AddOnFullHistory(benchmark::State& state) {
    QTemporaryDir dir;
    TranscriptionHistory history(writeHistory(dir, TranscriptionHistory::maxEntries));
    for (auto _ : state)
        history.add(QStringLiteral("raw text"), QStringLiteral("Polished text of a dictation."),
                    QStringLiteral("clean"), 2.5);
}
BENCHMARK(BM_AddOnFullHistory)->Unit(benchmark::kMillisecond);

// The same with the load of the store in front of it, as at the first dictation after a launch.
static void BM_LoadThenAdd(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = writeHistory(dir, TranscriptionHistory::maxEntries);
    for (auto _ : state) {
        TranscriptionHistory history(path);
        history.add(QStringLiteral("raw text"), QStringLiteral("Polished text of a dictation."),
                    QStringLiteral("clean"), 2.5);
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
