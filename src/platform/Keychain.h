#pragma once

#include <QString>
#include <functional>

// Secret storage for the service keys (service "Brindlewave", account = key name).
// Callbacks arrive on the main thread.
class Keychain {
  public:
    // Locked: the keyring stays locked (the user dismissed its prompt), so the job
    // could not reach the keys. Failed: no keychain to talk to, or a broken answer.
    enum class Result { Ok, NotFound, Failed, Locked };
    virtual ~Keychain() = default;
    virtual void read(const QString& account, std::function<void(Result, const QString& value)> done) = 0;
    virtual void write(const QString& account, const QString& value, std::function<void(Result)> done) = 0;
    virtual void remove(const QString& account, std::function<void(Result)> done) = 0;
};
