// One key event through the hotkey state machine.
#include "core/AppSettings.h"
#include "core/HotkeyManager.h"
#include "platform/Clock.h"
#include "platform/Locations.h"
#include "platform/Permissions.h"
#include "platform/Platform.h"
#include "platform/unavailable/UnavailablePlatform.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Time stands still unless a benchmark adds to t, so a hold lasts exactly as long as the loop
// sets; both sleeps finish at once, and sleepWithin reports true only when it is given a context
// object.
struct StillClock : Clock {
    double now() const override { return t; }
    QCoro::Task<> sleep(double) override { co_return; }
    QCoro::Task<bool> sleepWithin(const QObject* context, double) override { co_return context != nullptr; }
    double t = 1000.0;
};

struct TempLocations : Locations {
    QTemporaryDir dir;
    QString appSupportDir() const override { return dir.path(); }
    QString tempDir() const override { return dir.path(); }
};

struct Trusted : Permissions {
    MicStatus micStatus() const override { return MicStatus::Authorized; }
    void requestMicAccess(std::function<void(bool)> answer) override { answer(true); }
    bool accessibilityTrusted() const override { return true; }
};

// Kept here so a benchmark can move time forward; its being set also marks the platform as already
// installed.
std::shared_ptr<StillClock> clock_;

// Installs the platform only on the first call, so all three benchmarks share one clock and one
// temporary directory; each later call only sets its own hotkey code.
void setUp(int hotkey) {
    if (!clock_) {
        installUnavailablePlatform();
        clock_ = std::make_shared<StillClock>();
        Platform::install<Clock>(clock_);
        Platform::install<Locations>(std::make_shared<TempLocations>());
        Platform::install<Permissions>(std::make_shared<Trusted>());
    }
    AppSettings::shared().setHotkeyCode(hotkey);
}

// Typing while the Control hotkey is idle: the most frequent event.
void BM_OrdinaryKeyDown(benchmark::State& state) {
    setUp(59);
    HotkeyManager m;
    const KeyEvent e{KeyEvent::Type::KeyDown, 0, 8};
    for (auto _ : state)
        benchmark::DoNotOptimize(m.handleTapEvent(e));
}
BENCHMARK(BM_OrdinaryKeyDown);

// A plain-key hotkey's press and release, each posting a callback (two
// events), with the posted callbacks run too (every 1024 pairs).
void BM_PlainHotkeyPressAndRelease(benchmark::State& state) {
    setUp(96);
    HotkeyManager m;
    m.onKeyDown = [] {};
    m.onKeyUp = [] {};
    const KeyEvent down{KeyEvent::Type::KeyDown, 0, 96}, up{KeyEvent::Type::KeyUp, 0, 96};
    int n = 0;
    for (auto _ : state) {
        m.handleTapEvent(down);
        m.handleTapEvent(up);
        // Posted callbacks pile up in the queue; draining them every 1024 pairs keeps it short and
        // counts their cost in the timing, and the call after the loop runs whatever is left.
        if (++n % 1024 == 0) QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
}
BENCHMARK(BM_PlainHotkeyPressAndRelease);

// A Control hold and release: two flags changes, each writing its log line.
void BM_ControlHoldAndRelease(benchmark::State& state) {
    setUp(59);
    HotkeyManager m;
    const KeyEvent press{KeyEvent::Type::FlagsChanged, 0x40000, 59},
        release{KeyEvent::Type::FlagsChanged, 0, 59};
    for (auto _ : state) {
        m.handleTapEvent(press);
        // One second passes between press and release, so the release sees a hold of exactly that
        // length on the still clock.
        clock_->t += 1.0;
        m.handleTapEvent(release);
        // Running the posted work is left out of the timing.
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ControlHoldAndRelease);

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir config;
    // Set before any settings are opened, so AppSettings reads and writes under the temporary
    // directory and not the user's configuration.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    clock_.reset();
    return 0;
}
