#pragma once

#include <QString>
#include <functional>

// Secret storage for the service keys (service "Brindlewave", account = key name).
// Callbacks arrive on the main thread.
class Keychain {
  public:
    enum class Result { Ok, NotFound, Failed };
    virtual ~Keychain() = default;
    virtual void read(const QString& account, std::function<void(Result, const QString& value)> done) = 0;
    virtual void write(const QString& account, const QString& value, std::function<void(Result)> done) = 0;
    virtual void remove(const QString& account, std::function<void(Result)> done) = 0;
};
