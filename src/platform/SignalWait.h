#pragma once

#include <QObject>

#include <coroutine>

// Awaits `signal` of `sender` or the destruction of `context`, whichever
// comes first, and tells which: true for the signal. A null context has gone
// already. The coroutine resumes inside the emission, so what ends with the
// context can end the wait. Both objects live on the awaiting thread.
template <class Sender, class Signal> class SignalWait {
  public:
    SignalWait(const Sender* sender, Signal signal, const QObject* context)
        : sender_(sender), signal_(signal), context_(context) {}
    bool await_ready() const noexcept { return !context_; }
    void await_suspend(std::coroutine_handle<> waiter) {
        waiter_ = waiter;
        fired_ = QObject::connect(
            sender_, signal_, sender_, [this] { finish(true); }, Qt::DirectConnection);
        gone_ = QObject::connect(
            context_, &QObject::destroyed, context_, [this] { finish(false); }, Qt::DirectConnection);
    }
    bool await_resume() const noexcept { return signalled_; }

  private:
    void finish(bool signalled) {
        QObject::disconnect(fired_);
        QObject::disconnect(gone_);
        signalled_ = signalled;
        waiter_.resume(); // may end the frame that holds this awaiter
    }

    const Sender* sender_;
    Signal signal_;
    const QObject* context_;
    std::coroutine_handle<> waiter_;
    QMetaObject::Connection fired_, gone_;
    bool signalled_ = false;
};
