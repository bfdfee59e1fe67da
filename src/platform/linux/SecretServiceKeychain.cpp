#include "platform/linux/SecretServiceKeychain.h"

#include "base/MainThread.h"
#include "platform/linux/SecretServicePrompt.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QThread>

namespace {
const QString kBusName = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kCollectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString kItemInterface = QStringLiteral("org.freedesktop.Secret.Item");
const QString kDefaultCollection = QStringLiteral("/org/freedesktop/secrets/aliases/default");

const QString kIsLocked = QStringLiteral("org.freedesktop.Secret.Error.IsLocked");
const QString kNoSession = QStringLiteral("org.freedesktop.Secret.Error.NoSession");
const QString kNoSuchObject = QStringLiteral("org.freedesktop.Secret.Error.NoSuchObject");
const QString kUnknownMethod = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");
const QString kUnknownObject = QStringLiteral("org.freedesktop.DBus.Error.UnknownObject");

// The items earlier builds stored: label "Brindlewave", attributes user = the
// key's name, server = "Brindlewave", type = "plaintext" and the schema name,
// the value as UTF-8 text, in the collection of the "default" alias.
const QString kKeyService = QStringLiteral("Brindlewave");
const QString kTextType = QStringLiteral("plaintext");
const QString kSchema = QStringLiteral("org.qt.keychain");

using Attributes = QMap<QString, QString>;

// Removing matches every item of the key, whatever its type.
Attributes keyAttributes(const QString& account) {
    return {{QStringLiteral("user"), account}, {QStringLiteral("server"), kKeyService}};
}

Attributes textAttributes(const QString& account) {
    Attributes a = keyAttributes(account);
    a.insert(QStringLiteral("type"), kTextType);
    return a;
}

// A secret as the service hands it over: (session, parameters, value, content type).
struct SecretValue {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

QDBusArgument& operator<<(QDBusArgument& arg, const SecretValue& s) {
    arg.beginStructure();
    arg << s.session << s.parameters << s.value << s.contentType;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SecretValue& s) {
    arg.beginStructure();
    arg >> s.session >> s.parameters >> s.value >> s.contentType;
    arg.endStructure();
    return arg;
}

bool isReply(const QDBusMessage& m, int arguments) {
    return m.type() == QDBusMessage::ReplyMessage && m.arguments().size() >= arguments;
}

QDBusObjectPath pathAt(const QDBusMessage& m, int i) {
    return qdbus_cast<QDBusObjectPath>(m.arguments().at(i));
}
} // namespace

Q_DECLARE_METATYPE(SecretValue)

// The calls behind the keychain, each a chain of asynchronous D-Bus calls that
// ends in exactly one answer. Watchers and prompts are its children, so a job
// still running when the keychain goes away ends without an answer.
class SecretServiceKeychain::Client : public QObject {
  public:
    explicit Client(const QDBusConnection& bus) : bus_(bus) {
        qDBusRegisterMetaType<SecretValue>();
        qDBusRegisterMetaType<Attributes>();
    }

    // Jobs run on this object's thread, whichever thread asks.
    template <class F> void run(F&& f) {
        if (QThread::currentThread() == thread())
            f();
        else
            MainThread::post(this, std::forward<F>(f));
    }

    void read(const QString& account, const std::function<void(Result, const QString&)>& done) {
        findItems(textAttributes(account), false, true,
                  [this, done](Result r, const QList<QDBusObjectPath>& items) {
                      if (r != Result::Ok) return done(r, QString());
                      readSecret(items.first(), false, done);
                  });
    }

    void write(const QString& account, const QString& value, const std::function<void(Result)>& done) {
        createItem(account, value, 0, done);
    }

    void remove(const QString& account, const std::function<void(Result)>& done) {
        findItems(keyAttributes(account), true, true,
                  [this, done](Result r, const QList<QDBusObjectPath>& items) {
                      if (r == Result::NotFound) return done(Result::Ok);
                      if (r == Result::Failed) return done(Result::Failed);
                      deleteItems(items, done);
                  });
    }

  private:
    using Reply = std::function<void(const QDBusMessage&)>;
    enum Tried { NewSession = 1, CreatedCollection = 2, UnlockedCollection = 4 };

    void call(const QString& path, const QString& interface, const QString& method, const QVariantList& args,
              Reply then) {
        QDBusMessage message = QDBusMessage::createMethodCall(kBusName, path, interface, method);
        message.setArguments(args);
        // Without a bus a call would never finish: fail it, on the event loop as any answer.
        if (!bus_.isConnected()) {
            const QDBusMessage failed = message.createErrorReply(QDBusError::Disconnected, QString());
            MainThread::post(this, [failed, then = std::move(then)] { then(failed); });
            return;
        }
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [then = std::move(then)](QDBusPendingCallWatcher* w) {
                    w->deleteLater();
                    then(w->reply());
                });
    }

    // One session serves every job; an empty path means it could not be opened.
    // "plain": the values cross the user's own session bus unencrypted, the
    // other algorithm would need a crypto library in the idle process.
    void withSession(std::function<void(const QString& session)> then) {
        if (!session_.isEmpty()) return then(session_);
        waiting_.push_back(std::move(then));
        if (waiting_.size() > 1) return; // already opening
        call(kServicePath, kServiceInterface, QStringLiteral("OpenSession"),
             {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))},
             [this](const QDBusMessage& r) {
                 if (isReply(r, 2)) session_ = pathAt(r, 1).path();
                 for (auto& then : std::exchange(waiting_, {}))
                     then(session_);
             });
    }

    // A service that restarted has forgotten the session: open a new one once.
    bool sessionLost(const QDBusMessage& r, const QString& session) {
        if (r.errorName() != kNoSession) return false;
        if (session_ == session) session_.clear();
        return true;
    }

    // Shows the prompt a reply handed out, if any; then(true) once nothing is left to answer.
    void prompt(const QDBusMessage& reply, const QDBusObjectPath& prompt, std::function<void(bool)> then) {
        if (prompt.path().isEmpty() || prompt.path() == QLatin1String("/")) return then(true);
        SecretServicePrompt::show(bus_, reply.service(), prompt, this,
                                  [then = std::move(then)](const std::optional<QDBusVariant>& result) {
                                      then(result.has_value());
                                  });
    }

    void unlock(const QList<QDBusObjectPath>& objects, std::function<void(bool)> then) {
        call(kServicePath, kServiceInterface, QStringLiteral("Unlock"), {QVariant::fromValue(objects)},
             [this, then = std::move(then)](const QDBusMessage& r) {
                 if (!isReply(r, 2)) return then(false);
                 prompt(r, pathAt(r, 1), then);
             });
    }

    // The unlocked items of these attributes: Ok with them, NotFound, or Failed.
    // Locked ones are unlocked first when there is no unlocked one, or when
    // every match is needed; one that stays locked fails the search.
    void findItems(const Attributes& attributes, bool needAll, bool mayUnlock,
                   std::function<void(Result, const QList<QDBusObjectPath>&)> then) {
        call(kServicePath, kServiceInterface, QStringLiteral("SearchItems"),
             {QVariant::fromValue(attributes)}, [=, this](const QDBusMessage& r) {
                 if (!isReply(r, 2)) return then(Result::Failed, {});
                 const auto unlocked = qdbus_cast<QList<QDBusObjectPath>>(r.arguments().at(0));
                 const auto locked = qdbus_cast<QList<QDBusObjectPath>>(r.arguments().at(1));
                 if (locked.isEmpty() || (!needAll && !unlocked.isEmpty()))
                     return then(unlocked.isEmpty() ? Result::NotFound : Result::Ok, unlocked);
                 if (!mayUnlock) return then(Result::Failed, {});
                 unlock(locked, [=, this](bool ok) {
                     if (!ok) return then(Result::Failed, {});
                     findItems(attributes, needAll, false, then);
                 });
             });
    }

    void readSecret(const QDBusObjectPath& item, bool retried,
                    const std::function<void(Result, const QString&)>& done) {
        withSession([=, this](const QString& session) {
            if (session.isEmpty()) return done(Result::Failed, QString());
            call(kServicePath, kServiceInterface, QStringLiteral("GetSecrets"),
                 {QVariant::fromValue(QList<QDBusObjectPath>{item}),
                  QVariant::fromValue(QDBusObjectPath(session))},
                 [=, this](const QDBusMessage& r) {
                     if (sessionLost(r, session) && !retried) return readSecret(item, true, done);
                     if (!isReply(r, 1)) return done(Result::Failed, QString());
                     const auto secrets = qdbus_cast<QMap<QDBusObjectPath, SecretValue>>(r.arguments().at(0));
                     const auto found = secrets.constFind(item);
                     // Gone between the search and now.
                     if (found == secrets.cend()) return done(Result::NotFound, QString());
                     done(Result::Ok, QString::fromUtf8(found->value));
                 });
        });
    }

    // Stores (or replaces) the key's item in the default collection, creating
    // that collection when there is none and unlocking it when it is locked.
    void createItem(const QString& account, const QString& value, int tried,
                    const std::function<void(Result)>& done) {
        withSession([=, this](const QString& session) {
            if (session.isEmpty()) return done(Result::Failed);
            Attributes attributes = textAttributes(account);
            attributes.insert(QStringLiteral("xdg:schema"), kSchema);
            const QVariantMap properties{
                {kItemInterface + QStringLiteral(".Label"), kKeyService},
                {kItemInterface + QStringLiteral(".Attributes"), QVariant::fromValue(attributes)}};
            const SecretValue secret{
                QDBusObjectPath(session), {}, value.toUtf8(), QStringLiteral("text/plain")};
            call(kDefaultCollection, kCollectionInterface, QStringLiteral("CreateItem"),
                 {properties, QVariant::fromValue(secret), true}, [=, this](const QDBusMessage& r) {
                     if (isReply(r, 2))
                         return prompt(r, pathAt(r, 1),
                                       [done](bool ok) { done(ok ? Result::Ok : Result::Failed); });
                     const QString error = r.errorName();
                     auto retry = [=, this](int step) {
                         return [=, this](bool ok) {
                             if (!ok) return done(Result::Failed);
                             createItem(account, value, tried | step, done);
                         };
                     };
                     if (!(tried & NewSession) && sessionLost(r, session)) return retry(NewSession)(true);
                     if (!(tried & CreatedCollection) &&
                         (error == kNoSuchObject || error == kUnknownMethod || error == kUnknownObject))
                         return createDefaultCollection(retry(CreatedCollection));
                     if (!(tried & UnlockedCollection) && error == kIsLocked)
                         return unlock({QDBusObjectPath(kDefaultCollection)}, retry(UnlockedCollection));
                     done(Result::Failed);
                 });
        });
    }

    // The service asks the user for the new collection's password.
    void createDefaultCollection(std::function<void(bool)> then) {
        const QVariantMap properties{
            {kCollectionInterface + QStringLiteral(".Label"), QStringLiteral("Default keyring")}};
        call(kServicePath, kServiceInterface, QStringLiteral("CreateCollection"),
             {properties, QStringLiteral("default")}, [this, then = std::move(then)](const QDBusMessage& r) {
                 if (!isReply(r, 2)) return then(false);
                 prompt(r, pathAt(r, 1), then);
             });
    }

    void deleteItems(QList<QDBusObjectPath> items, const std::function<void(Result)>& done) {
        if (items.isEmpty()) return done(Result::Ok);
        const QDBusObjectPath item = items.takeFirst();
        call(item.path(), kItemInterface, QStringLiteral("Delete"), {}, [=, this](const QDBusMessage& r) {
            auto next = [=, this](bool ok) {
                if (!ok) return done(Result::Failed);
                deleteItems(items, done);
            };
            // Gone between the search and now.
            if (r.errorName() == kNoSuchObject || r.errorName() == kUnknownObject) return next(true);
            if (!isReply(r, 1)) return next(false);
            prompt(r, pathAt(r, 0), next);
        });
    }

    QDBusConnection bus_;
    QString session_;
    std::vector<std::function<void(const QString&)>> waiting_;
};

SecretServiceKeychain::SecretServiceKeychain(const QDBusConnection& bus)
    : client_(std::make_unique<Client>(bus)) {}

SecretServiceKeychain::~SecretServiceKeychain() = default;

void SecretServiceKeychain::read(const QString& account, std::function<void(Result, const QString&)> done) {
    client_->run([client = client_.get(), account, done = std::move(done)] { client->read(account, done); });
}

void SecretServiceKeychain::write(const QString& account, const QString& value,
                                  std::function<void(Result)> done) {
    client_->run([client = client_.get(), account, value, done = std::move(done)] {
        client->write(account, value, done);
    });
}

void SecretServiceKeychain::remove(const QString& account, std::function<void(Result)> done) {
    client_->run(
        [client = client_.get(), account, done = std::move(done)] { client->remove(account, done); });
}
