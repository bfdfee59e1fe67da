#pragma once

#include "platform/Clock.h"

#include <QElapsedTimer>

class SystemClock : public Clock {
public:
    SystemClock() { timer_.start(); }
    double now() const override { return static_cast<double>(timer_.nsecsElapsed()) / 1e9; }
    QCoro::Task<> sleep(double seconds) override;

private:
    QElapsedTimer timer_;
};
