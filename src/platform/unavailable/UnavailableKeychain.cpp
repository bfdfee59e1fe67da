/*
 * Answers every job with Failed. The answer is posted to the main thread through the application
 * object rather than called at once, so it arrives only after the call returns.
 */
#include "platform/unavailable/UnavailableKeychain.h"

#include "base/MainThread.h"

#include <QCoreApplication>

// The callback is moved into the posted task; a read fails with an empty value.
void UnavailableKeychain::read(const QString&, std::function<void(Result, const QString&)> done) {
    MainThread::post(QCoreApplication::instance(),
                     [done = std::move(done)] { done(Result::Failed, QString()); });
}

void UnavailableKeychain::write(const QString&, const QString&, std::function<void(Result)> done) {
    MainThread::post(QCoreApplication::instance(), [done = std::move(done)] { done(Result::Failed); });
}

void UnavailableKeychain::remove(const QString&, std::function<void(Result)> done) {
    MainThread::post(QCoreApplication::instance(), [done = std::move(done)] { done(Result::Failed); });
}
