#pragma once

#include <QMetaObject>
#include <QObject>

#include <utility>

namespace MainThread {
// Runs f on context's thread (the main thread for every object of ours) after
// the current event, like a new task on the main queue. Dropped when context is
// destroyed first.
template <class F> void post(QObject* context, F&& f) {
    QMetaObject::invokeMethod(context, std::forward<F>(f), Qt::QueuedConnection);
}
} // namespace MainThread
