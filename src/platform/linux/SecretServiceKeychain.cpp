#include "platform/linux/SecretServiceKeychain.h"

#include "base/Log.h"
#include "base/MainThread.h"
#include "platform/linux/SecretServiceCipher.h"
#include "platform/linux/SecretServicePrompt.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QThread>

#include <deque>
#include <optional>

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
const QString kNotSupported = QStringLiteral("org.freedesktop.DBus.Error.NotSupported");

// Bounds on what an answer may make us decode: one key has one item (a few
// after a crash), and no service key comes near kMaxKeyBytes.
constexpr int kMaxItems = 100;
constexpr int kMaxKeyBytes = 1024;
constexpr int kBlockBytes = 16;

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

// A reply of exactly this D-Bus signature; anything else is a failed call.
bool isReply(const QDBusMessage& m, const char* signature) {
    return m.type() == QDBusMessage::ReplyMessage && m.signature() == QLatin1String(signature);
}

QDBusObjectPath pathAt(const QDBusMessage& m, int i) {
    return qdbus_cast<QDBusObjectPath>(m.arguments().at(i));
}

QString signatureOf(const QVariant& v) {
    if (v.userType() == qMetaTypeId<QDBusArgument>()) return v.value<QDBusArgument>().currentSignature();
    return QString::fromLatin1(QDBusMetaType::typeToSignature(v.metaType()));
}

// The first kMaxItems paths of an "ao" argument; `whole` says whether that was all of them.
QList<QDBusObjectPath> firstPaths(const QVariant& v, bool* whole) {
    QList<QDBusObjectPath> paths;
    const QDBusArgument arg = v.value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd() && paths.size() < kMaxItems) {
        QDBusObjectPath p;
        arg >> p;
        paths << p;
    }
    *whole = arg.atEnd();
    arg.endArray();
    return paths;
}

// The secret of `item` among the first kMaxItems entries of a GetSecrets answer;
// only that entry's secret is decoded.
std::optional<SecretValue> secretOf(const QVariant& v, const QDBusObjectPath& item) {
    const QDBusArgument arg = v.value<QDBusArgument>();
    std::optional<SecretValue> found;
    arg.beginMap();
    for (int i = 0; i < kMaxItems && !found && !arg.atEnd(); ++i) {
        QDBusObjectPath path;
        arg.beginMapEntry();
        arg >> path;
        if (path == item) arg >> found.emplace();
        arg.endMapEntry();
    }
    arg.endMap();
    return found;
}

// An open session: its path, and its cipher unless the service would only take "plain".
struct Session {
    QString path;
    std::shared_ptr<const SecretServiceCipher> cipher;
};
} // namespace

Q_DECLARE_METATYPE(SecretValue)

// The calls behind the keychain, each a chain of asynchronous D-Bus calls that
// ends in exactly one answer. Watchers and prompts are its children, so a job
// still running when the keychain goes away ends without an answer.
class SecretServiceKeychain::Client : public QObject {
  public:
    Client(const QDBusConnection& bus, int promptLimitMs) : bus_(bus), promptLimitMs_(promptLimitMs) {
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
                  [this, account, done](Result r, const QList<QDBusObjectPath>& items) {
                      if (r != Result::Ok) return done(r, QString());
                      readSecret(account, items.first(), false, done);
                  });
    }

    void write(const QString& account, const QString& value, const std::function<void(Result)>& done) {
        createItem(account, value, 0, done);
    }

    void remove(const QString& account, const std::function<void(Result)>& done) {
        findItems(keyAttributes(account), true, true,
                  [this, done](Result r, const QList<QDBusObjectPath>& items) {
                      if (r == Result::NotFound) return done(Result::Ok);
                      if (r != Result::Ok) return done(r);
                      deleteItems(items, done);
                  });
    }

  private:
    using Reply = std::function<void(const QDBusMessage&)>;
    using Then = std::function<void(Result)>;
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
    void withSession(std::function<void(const Session&)> then) {
        if (!session_.path.isEmpty()) return then(session_);
        waiting_.push_back(std::move(then));
        if (waiting_.size() == 1) openSession(true);
    }

    // The encrypted session first; "plain" only when the service refuses the algorithm.
    void openSession(bool encrypted) {
        std::shared_ptr<SecretServiceCipher> cipher;
        if (encrypted && !(cipher = SecretServiceCipher::create())) return sessionOpened({});
        const QVariant input = cipher ? QVariant(cipher->publicKey()) : QVariant(QString());
        call(kServicePath, kServiceInterface, QStringLiteral("OpenSession"),
             {cipher ? SecretServiceCipher::algorithm() : QStringLiteral("plain"),
              QVariant::fromValue(QDBusVariant(input))},
             [this, cipher](const QDBusMessage& r) {
                 if (cipher && r.errorName() == kNotSupported) return openSession(false);
                 Session opened;
                 if (isReply(r, "vo")) {
                     const QVariant output = qdbus_cast<QDBusVariant>(r.arguments().at(0)).variant();
                     const bool agreed = cipher ? output.typeId() == QMetaType::QByteArray &&
                                                      cipher->agree(output.toByteArray())
                                                : output.typeId() == QMetaType::QString;
                     if (agreed) opened = {pathAt(r, 1).path(), cipher};
                 }
                 sessionOpened(opened);
             });
    }

    void sessionOpened(const Session& session) {
        session_ = session;
        for (auto& then : std::exchange(waiting_, {}))
            then(session);
    }

    // A service that restarted has forgotten the session: open a new one once.
    bool sessionLost(const QDBusMessage& r, const Session& session) {
        if (r.errorName() != kNoSession) return false;
        if (session_.path == session.path) session_ = {};
        return true;
    }

    static std::optional<SecretValue> seal(const Session& session, const QByteArray& plain) {
        const QDBusObjectPath path(session.path);
        if (!session.cipher) return SecretValue{path, {}, plain, QStringLiteral("text/plain")};
        const auto sealed = session.cipher->encrypt(plain);
        if (!sealed) return std::nullopt;
        return SecretValue{path, sealed->iv, sealed->value, QStringLiteral("text/plain")};
    }

    static std::optional<QByteArray> open(const Session& session, const SecretValue& secret) {
        if (!session.cipher) return secret.value;
        return session.cipher->decrypt(secret.parameters, secret.value);
    }

    // What a job that needs a prompt of this service gets without asking, if anything.
    std::optional<Result> refusal(const QString& owner) const {
        if (owner.isEmpty() || owner != refusedBy_) return std::nullopt;
        return refusal_;
    }

    // Shows the prompt a reply handed out, if any: Ok once nothing is left to
    // answer and the result has the expected signature (empty: any), Locked
    // when the user dismissed it, Failed otherwise.
    void prompt(const QDBusMessage& reply, const QDBusObjectPath& prompt, const QString& resultSignature,
                Then then) {
        if (prompt.path().isEmpty() || prompt.path() == QLatin1String("/")) return then(Result::Ok);
        const QString owner = reply.service();
        if (const auto refused = refusal(owner)) return then(*refused);
        SecretServicePrompt::show(
            bus_, owner, prompt, promptLimitMs_, this,
            [this, owner, resultSignature, then = std::move(then)](SecretServicePrompt::End end,
                                                                   const QDBusVariant& result) {
                if (end == SecretServicePrompt::End::Completed)
                    return then(resultSignature.isEmpty() || signatureOf(result.variant()) == resultSignature
                                    ? Result::Ok
                                    : Result::Failed);
                // Asked once: the same service is not asked again this session.
                refusedBy_ = owner;
                refusal_ = end == SecretServicePrompt::End::Dismissed ? Result::Locked : Result::Failed;
                then(refusal_);
            });
    }

    // Jobs that must ask the user (unlock, a new collection) ask one at a time;
    // the next one asks the service again once the first is answered, when
    // there is mostly nothing left to ask.
    void oneQuestionAtATime(std::function<void()> job) {
        if (asking_) return questions_.push_back(std::move(job));
        asking_ = true;
        job();
    }
    void answered() {
        if (questions_.empty()) {
            asking_ = false;
            return;
        }
        auto next = std::move(questions_.front());
        questions_.pop_front();
        next();
    }
    // Runs `ask` in its turn; `then` gets its result once the next question may go out.
    void askInTurn(const QString& owner, std::function<void(Then)> ask, Then then) {
        oneQuestionAtATime([this, owner, ask = std::move(ask), then = std::move(then)] {
            Then end = [this, then](Result r) {
                answered();
                then(r);
            };
            if (const auto refused = refusal(owner)) return end(*refused);
            ask(end);
        });
    }

    void unlock(const QString& owner, const QList<QDBusObjectPath>& objects, Then then) {
        askInTurn(
            owner,
            [this, objects](Then end) {
                call(kServicePath, kServiceInterface, QStringLiteral("Unlock"),
                     {QVariant::fromValue(objects)}, [this, end](const QDBusMessage& r) {
                         if (!isReply(r, "aoo")) return end(Result::Failed);
                         prompt(r, pathAt(r, 1), QStringLiteral("ao"), end);
                     });
            },
            std::move(then));
    }

    // The unlocked items of these attributes: Ok with them, NotFound, or the
    // failure. Locked ones are unlocked first when there is no unlocked one, or
    // when every match is needed; one that stays locked fails the search.
    void findItems(const Attributes& attributes, bool needAll, bool mayUnlock,
                   std::function<void(Result, const QList<QDBusObjectPath>&)> then) {
        call(kServicePath, kServiceInterface, QStringLiteral("SearchItems"),
             {QVariant::fromValue(attributes)}, [=, this](const QDBusMessage& r) {
                 if (!isReply(r, "aoao")) return then(Result::Failed, {});
                 bool allUnlocked = false;
                 bool allLocked = false;
                 const auto unlocked = firstPaths(r.arguments().at(0), &allUnlocked);
                 const auto locked = firstPaths(r.arguments().at(1), &allLocked);
                 // More matches than any keyring holds for one key: not all of them can be handled.
                 if (needAll && !(allUnlocked && allLocked)) return then(Result::Failed, {});
                 if (locked.isEmpty() || (!needAll && !unlocked.isEmpty()))
                     return then(unlocked.isEmpty() ? Result::NotFound : Result::Ok, unlocked);
                 if (!mayUnlock) return then(Result::Failed, {});
                 unlock(r.service(), locked, [=, this](Result u) {
                     if (u != Result::Ok) return then(u, {});
                     findItems(attributes, needAll, false, then);
                 });
             });
    }

    void readSecret(const QString& account, const QDBusObjectPath& item, bool retried,
                    const std::function<void(Result, const QString&)>& done) {
        withSession([=, this](const Session& session) {
            if (session.path.isEmpty()) return done(Result::Failed, QString());
            call(kServicePath, kServiceInterface, QStringLiteral("GetSecrets"),
                 {QVariant::fromValue(QList<QDBusObjectPath>{item}),
                  QVariant::fromValue(QDBusObjectPath(session.path))},
                 [=, this](const QDBusMessage& r) {
                     if (sessionLost(r, session) && !retried) return readSecret(account, item, true, done);
                     if (!isReply(r, "a{o(oayays)}")) return done(Result::Failed, QString());
                     const auto secret = secretOf(r.arguments().at(0), item);
                     // Gone between the search and now.
                     if (!secret) return done(Result::NotFound, QString());
                     if (secret->value.size() > kMaxKeyBytes + kBlockBytes) return tooLong(account, done);
                     const auto value = open(session, *secret);
                     if (!value) return done(Result::Failed, QString());
                     if (value->size() > kMaxKeyBytes) return tooLong(account, done);
                     done(Result::Ok, QString::fromUtf8(*value));
                 });
        });
    }

    // No service key is that long: whatever it is, it is not taken as the key.
    static void tooLong(const QString& account, const std::function<void(Result, const QString&)>& done) {
        Log::write(
            QStringLiteral("Keychain: the stored %1 is longer than any service key; not used").arg(account));
        done(Result::NotFound, QString());
    }

    // Stores (or replaces) the key's item in the default collection, creating
    // that collection when there is none and unlocking it when it is locked.
    void createItem(const QString& account, const QString& value, int tried, const Then& done) {
        withSession([=, this](const Session& session) {
            if (session.path.isEmpty()) return done(Result::Failed);
            const auto secret = seal(session, value.toUtf8());
            if (!secret) return done(Result::Failed);
            Attributes attributes = textAttributes(account);
            attributes.insert(QStringLiteral("xdg:schema"), kSchema);
            const QVariantMap properties{
                {kItemInterface + QStringLiteral(".Label"), kKeyService},
                {kItemInterface + QStringLiteral(".Attributes"), QVariant::fromValue(attributes)}};
            call(kDefaultCollection, kCollectionInterface, QStringLiteral("CreateItem"),
                 {properties, QVariant::fromValue(*secret), true}, [=, this](const QDBusMessage& r) {
                     if (isReply(r, "oo")) return prompt(r, pathAt(r, 1), QStringLiteral("o"), done);
                     const QString error = r.errorName();
                     auto retry = [=, this](int step) {
                         return [=, this](Result ok) {
                             if (ok != Result::Ok) return done(ok);
                             createItem(account, value, tried | step, done);
                         };
                     };
                     if (r.type() != QDBusMessage::ErrorMessage) return done(Result::Failed);
                     if (!(tried & NewSession) && sessionLost(r, session))
                         return retry(NewSession)(Result::Ok);
                     if (!(tried & CreatedCollection) &&
                         (error == kNoSuchObject || error == kUnknownMethod || error == kUnknownObject))
                         return createDefaultCollection(r.service(), retry(CreatedCollection));
                     if (!(tried & UnlockedCollection) && error == kIsLocked)
                         return unlock(r.service(), {QDBusObjectPath(kDefaultCollection)},
                                       retry(UnlockedCollection));
                     done(Result::Failed);
                 });
        });
    }

    // The service asks the user for the new collection's password.
    void createDefaultCollection(const QString& owner, Then then) {
        askInTurn(
            owner,
            [this](Then end) {
                const QVariantMap properties{
                    {kCollectionInterface + QStringLiteral(".Label"), QStringLiteral("Default keyring")}};
                call(kServicePath, kServiceInterface, QStringLiteral("CreateCollection"),
                     {properties, QStringLiteral("default")}, [this, end](const QDBusMessage& r) {
                         if (!isReply(r, "oo")) return end(Result::Failed);
                         prompt(r, pathAt(r, 1), QStringLiteral("o"), end);
                     });
            },
            std::move(then));
    }

    void deleteItems(QList<QDBusObjectPath> items, const Then& done) {
        if (items.isEmpty()) return done(Result::Ok);
        const QDBusObjectPath item = items.takeFirst();
        call(item.path(), kItemInterface, QStringLiteral("Delete"), {}, [=, this](const QDBusMessage& r) {
            auto next = [=, this](Result ok) {
                if (ok != Result::Ok) return done(ok);
                deleteItems(items, done);
            };
            // Gone between the search and now.
            if (r.errorName() == kNoSuchObject || r.errorName() == kUnknownObject) return next(Result::Ok);
            if (!isReply(r, "o")) return next(Result::Failed);
            prompt(r, pathAt(r, 0), QString(), next);
        });
    }

    QDBusConnection bus_;
    const int promptLimitMs_;
    Session session_;
    std::vector<std::function<void(const Session&)>> waiting_;
    bool asking_ = false;
    std::deque<std::function<void()>> questions_;
    QString refusedBy_; // the unique name of the service whose prompt was refused
    Result refusal_ = Result::Failed;
};

SecretServiceKeychain::SecretServiceKeychain(const QDBusConnection& bus, int promptLimitMs)
    : client_(std::make_unique<Client>(bus, promptLimitMs)) {}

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
