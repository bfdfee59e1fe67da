#pragma once

// Runs a coroutine to its end inside a nested event loop and hands back its
// value or the exception it ended with (QCoro::waitFor loses exceptions).
//
//   auto out = runTask(TranscriberService::shared().transcribe(wav, "de"));
//   QVERIFY(out.ok());            QCOMPARE(*out.value, "hello");
//   QVERIFY(out.failedWith<TranscriberError>());  QCOMPARE(out.errorText(), "...");

#include <QCoroTask>
#include <QEventLoop>
#include <QString>
#include <QTest>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

template <class T> struct TaskOutcome {
    std::optional<T> value;
    std::exception_ptr error;

    bool ok() const { return value.has_value(); }
    // The failure's what(), UTF-8 decoded; empty when it did not fail.
    QString errorText() const {
        if (!error) return {};
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        } catch (...) {
            return QStringLiteral("<not a std::exception>");
        }
    }
    template <class E> std::optional<E> failedWith() const {
        if (!error) return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            return e;
        } catch (...) {
            return std::nullopt;
        }
    }
};

// A task started without waiting for it: its outcome, once it has ended.
//
//   auto reply = startTask(Http::send(...));      // runs alongside others
//   QTRY_VERIFY(reply->ended);  QVERIFY(reply->out.ok());
template <class T> struct StartedTask {
    TaskOutcome<T> out;
    bool ended = false;
    std::function<void()> onEnd; // called once it has ended, where set
};

namespace detail {
template <class T> QCoro::Task<> keepTask(QCoro::Task<T> task, std::shared_ptr<StartedTask<T>> into) {
    try {
        into->out.value.emplace(co_await std::move(task));
    } catch (...) {
        into->out.error = std::current_exception();
    }
    into->ended = true;
    if (into->onEnd) into->onEnd();
}
} // namespace detail

template <class T> std::shared_ptr<StartedTask<T>> startTask(QCoro::Task<T> task) {
    auto started = std::make_shared<StartedTask<T>>();
    detail::keepTask(std::move(task), started);
    return started;
}

template <class T> TaskOutcome<T> runTask(QCoro::Task<T> task) {
    const auto started = startTask(std::move(task));
    if (!started->ended) {
        QEventLoop loop;
        started->onEnd = [&loop] { loop.quit(); };
        loop.exec();
    }
    return std::move(started->out);
}

// A task without a value: the outcome's value is true once it ran to its end.
inline TaskOutcome<bool> runTask(QCoro::Task<> task) {
    return runTask([](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    }(std::move(task)));
}

// For tables of outcomes: a success giving `text` when `error` is empty, else
// a failure of type E described by `error`.
template <class E, class T>
void compareOutcome(const TaskOutcome<T>& out, const T& text, const QString& error) {
    if (error.isEmpty()) {
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(*out.value, text);
    } else {
        QVERIFY2(out.template failedWith<E>(), qPrintable(out.errorText()));
        QCOMPARE(out.errorText(), error);
    }
}
