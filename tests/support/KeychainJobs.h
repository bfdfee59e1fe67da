#pragma once

#include "platform/Keychain.h"

#include <QTest>

#include <memory>
#include <optional>

// One keychain job ("read", "write" or "remove") and its answer.
struct KeychainOutcome {
    Keychain::Result result;
    QString value;      // what a read returned
    bool early = false; // answered before the call returned
};

// Starts the job; the answer lands in the returned slot.
inline std::shared_ptr<std::optional<KeychainOutcome>>
startKeychainJob(Keychain& keychain, const QString& job, const QString& account, const QString& value = {}) {
    auto outcome = std::make_shared<std::optional<KeychainOutcome>>();
    auto returned = std::make_shared<bool>(false);
    auto finish = [outcome, returned](Keychain::Result r, const QString& v) {
        *outcome = KeychainOutcome{r, v, !*returned};
    };
    if (job == QLatin1String("read"))
        keychain.read(account, finish);
    else if (job == QLatin1String("write"))
        keychain.write(account, value, [finish](Keychain::Result r) { finish(r, {}); });
    else
        keychain.remove(account, [finish](Keychain::Result r) { finish(r, {}); });
    *returned = true;
    return outcome;
}

// Runs the job and waits for its answer; no answer in time comes back as nothing.
inline std::optional<KeychainOutcome> runKeychainJob(Keychain& keychain, const QString& job,
                                                     const QString& account, const QString& value = {}) {
    auto outcome = startKeychainJob(keychain, job, account, value);
    static_cast<void>(QTest::qWaitFor([&] { return outcome->has_value(); }, 10000));
    return *outcome;
}
