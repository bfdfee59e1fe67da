#pragma once

#include <QCoroTask>
#include <QDateTime>

class QObject;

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
    // The same sleep, ended early by the destruction of `context` (a null one
    // has gone already); true when the time has passed. A wait that must not
    // outlive its owner, or the app, sleeps this way.
    virtual QCoro::Task<bool> sleepWithin(const QObject* context, double seconds) = 0;
};
