#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>

#include <exception>
#include <optional>

// Runs a coroutine to its end on a nested event loop and keeps its value or
// its exception (QCoro::waitFor would hang on an exception).
template <class T> struct TaskOutcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool finished = false;
};

namespace detail_runtask {
template <class T> QCoro::Task<> capture(QCoro::Task<T> task, TaskOutcome<T>* out) {
    try {
        out->value = co_await std::move(task);
    } catch (...) {
        out->error = std::current_exception();
    }
    out->finished = true;
}
} // namespace detail_runtask

// Gives up after timeoutMs of real time (a hung child or request).
template <class T> TaskOutcome<T> runTask(QCoro::Task<T> task, int timeoutMs = 60000) {
    TaskOutcome<T> out;
    detail_runtask::capture(std::move(task), &out);
    QElapsedTimer timer;
    timer.start();
    while (!out.finished && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return out;
}

// The exception's type and object, or nothing.
template <class E, class T> std::optional<E> errorOf(const TaskOutcome<T>& out) {
    if (!out.error) return std::nullopt;
    try {
        std::rethrow_exception(out.error);
    } catch (const E& e) {
        return e;
    } catch (...) {
        return std::nullopt;
    }
}
