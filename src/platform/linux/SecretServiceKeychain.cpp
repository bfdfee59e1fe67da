#include "platform/linux/SecretServiceKeychain.h"

#include <qt6keychain/keychain.h>

namespace {
const QString kService = QStringLiteral("Brindlewave");

Keychain::Result resultOf(QKeychain::Job* job) {
    switch (job->error()) {
    case QKeychain::NoError:
        return Keychain::Result::Ok;
    case QKeychain::EntryNotFound:
        return Keychain::Result::NotFound;
    default:
        return Keychain::Result::Failed;
    }
}
} // namespace

void SecretServiceKeychain::read(const QString& account, std::function<void(Result, const QString&)> done) {
    auto* job = new QKeychain::ReadPasswordJob(kService);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(account);
    QObject::connect(job, &QKeychain::Job::finished, [done = std::move(done)](QKeychain::Job* j) {
        auto* r = static_cast<QKeychain::ReadPasswordJob*>(j);
        const Result result = resultOf(j);
        done(result, result == Result::Ok ? r->textData() : QString());
    });
    job->start();
}

void SecretServiceKeychain::write(const QString& account, const QString& value,
                                  std::function<void(Result)> done) {
    auto* job = new QKeychain::WritePasswordJob(kService);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(account);
    job->setTextData(value);
    QObject::connect(job, &QKeychain::Job::finished,
                     [done = std::move(done)](QKeychain::Job* j) { done(resultOf(j)); });
    job->start();
}

void SecretServiceKeychain::remove(const QString& account, std::function<void(Result)> done) {
    auto* job = new QKeychain::DeletePasswordJob(kService);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(account);
    QObject::connect(job, &QKeychain::Job::finished, [done = std::move(done)](QKeychain::Job* j) {
        const Result r = resultOf(j);
        done(r == Result::NotFound ? Result::Ok : r);
    });
    job->start();
}
