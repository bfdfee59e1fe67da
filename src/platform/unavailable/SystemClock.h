#pragma once

#include "platform/Clock.h"

#include <QElapsedTimer>

// The system's monotonic clock, wall time from QDateTime and sleeps on Qt
// timers: the same on every desktop.
class SystemClock : public Clock {
  public:
    SystemClock() { timer_.start(); }
    double now() const override { return static_cast<double>(timer_.nsecsElapsed()) / 1e9; }
    QCoro::Task<> sleep(double seconds) override;
    QCoro::Task<bool> sleepWithin(const QObject* context, double seconds) override;

  private:
    QElapsedTimer timer_;
};
