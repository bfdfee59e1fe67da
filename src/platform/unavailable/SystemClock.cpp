/*
 * Sleeps on Qt timers, either plainly through QCoro or on a single-shot timer's timeout as a
 * SignalWait, which is also given a context object.
 */
#include "platform/unavailable/SystemClock.h"

#include "platform/SignalWait.h"

#include <QCoroTimer>
#include <QTimer>

#include <chrono>

namespace {
std::chrono::milliseconds toMilliseconds(double seconds) {
    // Truncates toward zero: 1.9999 s gives 1999 ms, and anything under 1 ms gives 0.
    return std::chrono::milliseconds(static_cast<qint64>(seconds * 1000.0));
}
} // namespace

QCoro::Task<> SystemClock::sleep(double seconds) {
    co_await QCoro::sleepFor(toMilliseconds(seconds));
}

QCoro::Task<bool> SystemClock::sleepWithin(const QObject* context, double seconds) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(toMilliseconds(seconds));
    SignalWait wait(&timer, &QTimer::timeout, context);
    co_return co_await wait;
}
