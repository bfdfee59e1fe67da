#pragma once

#include "platform/Keychain.h"

#include <QDBusConnection>

#include <memory>

// Service keys in the Secret Service (org.freedesktop.secrets), over QtDBus with
// asynchronous calls only. Items carry the attributes, label and collection that
// the keys of earlier builds were stored with (through QtKeychain), so either
// build finds the other's keys. Values cross the bus encrypted (plain only with
// a service that refuses the encrypted session). A locked item or collection is
// unlocked through the service's prompt, asked once: after a dismissed prompt
// jobs that would need one answer Locked, after a prompt that failed or gave no
// answer within promptLimitMs they answer Failed, until the service restarts.
class SecretServiceKeychain : public Keychain {
  public:
    static constexpr int kPromptLimitMs = 120000;
    explicit SecretServiceKeychain(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                                   int promptLimitMs = kPromptLimitMs);
    ~SecretServiceKeychain() override;
    void read(const QString& account, std::function<void(Result, const QString&)> done) override;
    void write(const QString& account, const QString& value, std::function<void(Result)> done) override;
    void remove(const QString& account, std::function<void(Result)> done) override;

  private:
    class Client;
    std::unique_ptr<Client> client_;
};
