/*
 * Times Log::write with the platform installed inside the benchmark function and Locations
 * pointing into a temporary directory; Log::resetLocation comes before the first timed write and
 * again after the last.
 */
#include "base/Log.h"
#include "platform/Locations.h"
#include "platform/Platform.h"
#include "platform/unavailable/UnavailablePlatform.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {
class BenchLocations : public Locations {
  public:
    // The app support folder is a subdirectory of the temporary one, while tempDir is its root.
    QString appSupportDir() const override { return dir.filePath(QStringLiteral("Brindlewave")); }
    QString tempDir() const override { return dir.path(); }
    QTemporaryDir dir;
};
} // namespace

// One line appended to debug.log: time stamp, open, append, close.
static void BM_LogWrite(benchmark::State& state) {
    installUnavailablePlatform();
    Platform::install<Locations>(std::make_shared<BenchLocations>());
    Log::resetLocation();
    const QString message = QStringLiteral("Transcription done: 42 words in 1.23 s (mode clean)");
    for (auto _ : state)
        Log::write(message);
    Log::resetLocation();
}
BENCHMARK(BM_LogWrite)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
