#include "platform/unavailable/SystemClock.h"

#include <QCoroTimer>

#include <chrono>

QCoro::Task<> SystemClock::sleep(double seconds) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(static_cast<qint64>(seconds * 1000.0)));
}
