#pragma once

#include "platform/Keychain.h"

// No Secret Service here: every job fails, so the service keys are kept in
// memory for the session only. Answers come on the next turn of the main
// event loop, as a real keychain's would.
class UnavailableKeychain : public Keychain {
  public:
    void read(const QString& account, std::function<void(Result, const QString&)> done) override;
    void write(const QString& account, const QString& value, std::function<void(Result)> done) override;
    void remove(const QString& account, std::function<void(Result)> done) override;
};
