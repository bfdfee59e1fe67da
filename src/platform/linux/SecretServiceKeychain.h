#pragma once

#include "platform/Keychain.h"

// Service keys in the Secret Service through QtKeychain (service "Brindlewave").
class SecretServiceKeychain : public Keychain {
  public:
    void read(const QString& account, std::function<void(Result, const QString&)> done) override;
    void write(const QString& account, const QString& value, std::function<void(Result)> done) override;
    void remove(const QString& account, std::function<void(Result)> done) override;
};
