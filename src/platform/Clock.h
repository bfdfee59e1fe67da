#pragma once

#include <QCoroTask>
#include <QDateTime>

// Time for state machines and controller delays. Tests replace it with a
// clock they move by hand and a sleep that returns at once.
class Clock {
  public:
    virtual ~Clock() = default;
    // Monotonic seconds since an arbitrary origin.
    virtual double now() const = 0;
    // Wall-clock time (history timestamps, "today", log lines).
    virtual QDateTime wallNow() const { return QDateTime::currentDateTimeUtc(); }
    // Suspends the calling coroutine for the given number of seconds.
    virtual QCoro::Task<> sleep(double seconds) = 0;
};
