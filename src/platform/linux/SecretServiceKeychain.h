#pragma once

#include "platform/Keychain.h"

#include <QDBusConnection>

#include <memory>

// Service keys in the Secret Service (org.freedesktop.secrets), over QtDBus with
// asynchronous calls only. Items carry the attributes, label and collection that
// the keys of earlier builds were stored with (through QtKeychain), so either
// build finds the other's keys. A locked item or collection is unlocked through
// the service's prompt; a dismissed prompt fails the job.
class SecretServiceKeychain : public Keychain {
  public:
    explicit SecretServiceKeychain(const QDBusConnection& bus = QDBusConnection::sessionBus());
    ~SecretServiceKeychain() override;
    void read(const QString& account, std::function<void(Result, const QString&)> done) override;
    void write(const QString& account, const QString& value, std::function<void(Result)> done) override;
    void remove(const QString& account, std::function<void(Result)> done) override;

  private:
    class Client;
    std::unique_ptr<Client> client_;
};
