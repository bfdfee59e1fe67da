#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <memory>

class SecretServiceCipher;

// A Secret Service of the test's own, on a bus of the test's own (see
// PrivateSessionBus): collections, items, encrypted and "plain" sessions and
// prompts that answer as `answer` says. By default one unlocked collection
// "login" sits behind the "default" alias. `calls` records each call ("Member
// path"), never a value; `onTheWire` the secret bytes as they crossed the bus.
class FakeSecretService : public QDBusVirtualObject {
    Q_OBJECT
  public:
    using Attributes = QMap<QString, QString>;
    struct Item {
        QString collection; // a collection's name
        QString label;
        Attributes attributes;
        QByteArray value;
        QString contentType;
    };
    enum class Answer { Accept, Dismiss, Never };

    // Connects to the bus at `address` and takes the service's name.
    explicit FakeSecretService(const QString& address);
    ~FakeSecretService() override;
    bool isConnected() const { return bus_.isConnected(); }
    // Leaves the bus, as a service that quits or crashes does.
    void leaveBus();
    // As after a restart: every session is gone.
    void forgetSessions() { sessions_.clear(); }

    static QString collectionPath(const QString& name);
    QString addItem(const QString& collection, const Attributes& attributes, const QByteArray& value,
                    const QString& label = QStringLiteral("Brindlewave"));
    QList<Item> itemsOf(const QString& account) const; // by the "user" attribute

    QMap<QString, bool> collections{{QStringLiteral("login"), false}}; // name -> locked
    QString defaultCollection = QStringLiteral("login");               // empty: no "default" alias
    QMap<QString, QString> collectionLabels;                           // of the collections it created
    QMap<QString, Item> items;                                         // by path
    Answer answer = Answer::Accept;
    bool leaveBusOnPrompt = false; // leaves the bus instead of showing a prompt
    bool encryptedSessions = true; // false: refuses every algorithm but "plain"
    // Answers of the wrong shape: a member's reply arguments in place of its own
    // (the call does nothing else), a failure for a member, a prompt's result.
    QMap<QString, QVariantList> oddReplies;
    QMap<QString, QString> failures;
    QVariant oddPromptResult;
    QStringList calls;
    QStringList sessionAlgorithms;
    QList<QByteArray> onTheWire;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

  private:
    void dispatch(const QDBusMessage& message);
    struct Prompt {
        std::function<QVariant()> accept; // does the work, returns the result
        QVariant dismissed;               // the result of a dismissed prompt
    };
    QString collectionOf(const QString& path) const; // a collection's or an item's path, or an alias
    QString addPrompt(Prompt p);
    void prompt(const QDBusMessage& message);
    void reply(const QDBusMessage& message, const QVariantList& args);
    void fail(const QDBusMessage& message, const QString& name);

    QString busName_;
    QDBusConnection bus_;
    QMap<QString, std::shared_ptr<SecretServiceCipher>> sessions_; // null: "plain"
    QMap<QString, Prompt> prompts_;
    int next_ = 1;
};
