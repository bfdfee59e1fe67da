/*
 * Serves a Secret Service on its own D-Bus connection to the given address. It registers one
 * virtual object tree under /org/freedesktop/secrets together with the service name, and answers
 * method calls from in-memory collections, items, sessions and prompts. Each call is logged in
 * `calls`, and `oddReplies` and `failures` can replace any member's answer before the normal
 * handling. A collection's value in `collections` is its locked flag: items in a locked collection
 * are listed as locked and cannot be read, created or deleted until an Unlock prompt is accepted.
 * Sessions are plain or sealed with SecretServiceCipher, and each secret value crossing the bus is
 * appended to onTheWire.
 */
#include "FakeSecretService.h"

#include "platform/linux/SecretServiceCipher.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QTimer>

namespace {
// Every served path (collections, items, sessions, prompts) lies under this root, so the single
// SubPath registration receives calls for all of them.
const QString kRoot = QStringLiteral("/org/freedesktop/secrets");
const QString kDefaultAlias = QStringLiteral("/org/freedesktop/secrets/aliases/default");
const QString kItemInterface = QStringLiteral("org.freedesktop.Secret.Item");
const QString kCollectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
// "/" as a prompt or object path means that no prompt follows.
const QString kNoPrompt = QStringLiteral("/");

// The secret struct as it travels on the bus. `parameters` carries the IV for encrypted sessions.
// The field order must match the two streaming operators.
struct FakeSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

QDBusArgument& operator<<(QDBusArgument& arg, const FakeSecret& s) {
    arg.beginStructure();
    arg << s.session << s.parameters << s.value << s.contentType;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, FakeSecret& s) {
    arg.beginStructure();
    arg >> s.session >> s.parameters >> s.value >> s.contentType;
    arg.endStructure();
    return arg;
}

using SecretMap = QMap<QDBusObjectPath, FakeSecret>;
using Paths = QList<QDBusObjectPath>;

// Wraps a path string so it is sent as a D-Bus object path rather than as a string.
QVariant path(const QString& p) {
    return QVariant::fromValue(QDBusObjectPath(p));
}

// Numbers each instance's connection name. QDBusConnection::connectToBus returns the existing
// connection when a name is reused, so every instance needs a new name.
int connections = 0;
} // namespace

Q_DECLARE_METATYPE(FakeSecret)

FakeSecretService::FakeSecretService(const QString& address)
    : busName_(QStringLiteral("fake-secret-service-%1").arg(++connections)),
      bus_(QDBusConnection::connectToBus(address, busName_)) {
    // Registered before any message can arrive, so qdbus_cast can unpack these types. This happens
    // even when the connection failed.
    qDBusRegisterMetaType<FakeSecret>();
    qDBusRegisterMetaType<SecretMap>();
    qDBusRegisterMetaType<Attributes>();
    // Without a connection nothing is registered, and leaveBus() then does nothing.
    if (!bus_.isConnected()) return;
    bus_.registerVirtualObject(kRoot, this, QDBusConnection::SubPath);
    bus_.registerService(QStringLiteral("org.freedesktop.secrets"));
}

FakeSecretService::~FakeSecretService() {
    leaveBus();
}

void FakeSecretService::leaveBus() {
    if (!bus_.isConnected()) return;
    bus_.unregisterObject(kRoot, QDBusConnection::UnregisterTree);
    // Replaces bus_ with a connection object that is not connected. Later sends then go nowhere,
    // and a second leaveBus() returns early.
    bus_ = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(busName_);
}

// For example, "login" gives /org/freedesktop/secrets/collection/login.
QString FakeSecretService::collectionPath(const QString& name) {
    return kRoot + QStringLiteral("/collection/") + name;
}

QString FakeSecretService::addItem(const QString& collection, const Attributes& attributes,
                                   const QByteArray& value, const QString& label) {
    // next_ is also used for prompts, sessions and created collections, so the numbers in item
    // paths can skip.
    const QString p = collectionPath(collection) + QStringLiteral("/%1").arg(next_++);
    items.insert(p, {collection, label, attributes, value, QStringLiteral("text/plain")});
    return p;
}

QList<FakeSecretService::Item> FakeSecretService::itemsOf(const QString& account) const {
    QList<Item> found;
    for (const Item& i : items)
        if (i.attributes.value(QStringLiteral("user")) == account) found << i;
    return found;
}

// Item paths are checked before the collection prefix because they also start with it. If
// /…/collection/login/3 is not a known item, the remainder "login/3" is no collection name, and
// the result is empty.
QString FakeSecretService::collectionOf(const QString& p) const {
    if (p == kDefaultAlias) return collections.contains(defaultCollection) ? defaultCollection : QString();
    if (items.contains(p)) return items.value(p).collection;
    const QString prefix = kRoot + QStringLiteral("/collection/");
    if (p.startsWith(prefix) && collections.contains(p.mid(prefix.size()))) return p.mid(prefix.size());
    return {};
}

QString FakeSecretService::addPrompt(Prompt p) {
    const QString at = kRoot + QStringLiteral("/prompt/p%1").arg(next_++);
    prompts_.insert(at, std::move(p));
    return at;
}

void FakeSecretService::reply(const QDBusMessage& message, const QVariantList& args) {
    bus_.send(message.createReply(args));
}

void FakeSecretService::fail(const QDBusMessage& message, const QString& name) {
    bus_.send(message.createErrorReply(name, QStringLiteral("refused by the fake")));
}

// take() removes the prompt, so calling Prompt twice on the same path gets UnknownObject the
// second time. The call itself is answered at once and empty.
void FakeSecretService::prompt(const QDBusMessage& message) {
    if (!prompts_.contains(message.path()))
        return fail(message, QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"));
    const Prompt p = prompts_.take(message.path());
    reply(message, {});
    const QString at = message.path();
    // Answered later, as a user would.
    QTimer::singleShot(0, this, [this, p, at] {
        // The connection is dropped before any Completed signal can be sent, so the caller waits
        // for an answer that never comes.
        if (leaveBusOnPrompt) return leaveBus();
        if (answer == Answer::Never) return;
        const bool dismissed = answer == Answer::Dismiss;
        QDBusMessage done = QDBusMessage::createSignal(at, QStringLiteral("org.freedesktop.Secret.Prompt"),
                                                       QStringLiteral("Completed"));
        // accept() runs only when the prompt is not dismissed, so a dismissed Unlock leaves its
        // collections locked.
        QVariant result = dismissed ? p.dismissed : p.accept();
        if (oddPromptResult.isValid()) result = oddPromptResult;
        // Completed carries the dismissed flag and the result wrapped in a variant.
        done << dismissed << QVariant::fromValue(QDBusVariant(result));
        bus_.send(done);
    });
}

bool FakeSecretService::handleMessage(const QDBusMessage& message, const QDBusConnection&) {
    // Signals and replies are left to other handlers; only method calls are answered here.
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    dispatch(message);
    return true;
}

void FakeSecretService::dispatch(const QDBusMessage& message) {
    const QString member = message.member();
    const QString at = message.path();
    const QVariantList args = message.arguments();
    // Logged before the overrides, so calls that are failed or answered oddly still show up.
    calls << member + QLatin1Char(' ') + at;
    if (member == QLatin1String("OpenSession")) sessionAlgorithms << args.value(0).toString();
    // An odd reply takes precedence over a failure set for the same member.
    if (oddReplies.contains(member)) return reply(message, oddReplies.value(member));
    if (failures.contains(member)) return fail(message, failures.value(member));

    if (member == QLatin1String("Prompt")) {
        prompt(message);
    } else if (member == QLatin1String("Dismiss")) {
        prompts_.remove(at);
        reply(message, {});
    } else if (member == QLatin1String("OpenSession") && at == kRoot) {
        const QString algorithm = args.value(0).toString();
        std::shared_ptr<SecretServiceCipher> cipher;
        QVariant output = QString();
        // The encrypted algorithm is accepted only while encryptedSessions is set; otherwise it
        // gets NotSupported like any other algorithm except "plain". A plain session replies with
        // an empty string and stores a null cipher.
        if (algorithm == SecretServiceCipher::algorithm() && encryptedSessions) {
            cipher = SecretServiceCipher::create();
            if (!cipher || !cipher->agree(qdbus_cast<QDBusVariant>(args.value(1)).variant().toByteArray()))
                return fail(message, QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
            output = cipher->publicKey();
        } else if (algorithm != QLatin1String("plain")) {
            return fail(message, QStringLiteral("org.freedesktop.DBus.Error.NotSupported"));
        }
        const QString session = kRoot + QStringLiteral("/session/s%1").arg(next_++);
        sessions_.insert(session, cipher);
        reply(message, {QVariant::fromValue(QDBusVariant(output)), path(session)});
    } else if (member == QLatin1String("SearchItems") && at == kRoot) {
        const auto wanted = qdbus_cast<Attributes>(args.value(0));
        Paths unlocked, locked;
        for (auto i = items.cbegin(); i != items.cend(); ++i) {
            bool match = true;
            for (auto w = wanted.cbegin(); w != wanted.cend(); ++w)
                match = match && i->attributes.value(w.key()) == w.value() && i->attributes.contains(w.key());
            // Items whose collection is unknown count as unlocked, since value() defaults to
            // false.
            if (match) (collections.value(i->collection) ? locked : unlocked) << QDBusObjectPath(i.key());
        }
        reply(message, {QVariant::fromValue(unlocked), QVariant::fromValue(locked)});
    } else if (member == QLatin1String("Unlock") && at == kRoot) {
        // Objects none of whose collections are locked come back as unlocked with no prompt.
        // Otherwise the reply is an empty list plus a prompt: accepting it unlocks those
        // collections and returns the objects, and dismissing it returns an empty list.
        const auto objects = qdbus_cast<Paths>(args.value(0));
        QStringList toUnlock;
        for (const auto& o : objects)
            if (collections.value(collectionOf(o.path()))) toUnlock << collectionOf(o.path());
        if (toUnlock.isEmpty()) return reply(message, {QVariant::fromValue(objects), path(kNoPrompt)});
        const QString p = addPrompt({[this, toUnlock, objects] {
                                         for (const QString& c : toUnlock)
                                             collections[c] = false;
                                         return QVariant::fromValue(objects);
                                     },
                                     QVariant::fromValue(Paths())});
        reply(message, {QVariant::fromValue(Paths()), path(p)});
    } else if (member == QLatin1String("GetSecrets") && at == kRoot) {
        const auto wanted = qdbus_cast<Paths>(args.value(0));
        const QString session = qdbus_cast<QDBusObjectPath>(args.value(1)).path();
        if (!sessions_.contains(session))
            return fail(message, QStringLiteral("org.freedesktop.Secret.Error.NoSession"));
        const auto cipher = sessions_.value(session);
        SecretMap secrets;
        for (const auto& w : wanted) {
            // Unknown or locked items are silently left out of the map instead of failing the
            // call.
            if (!items.contains(w.path()) || collections.value(items.value(w.path()).collection)) continue;
            const Item& item = items[w.path()];
            FakeSecret secret{QDBusObjectPath(session), {}, item.value, item.contentType};
            if (cipher) {
                const auto sealed = cipher->encrypt(item.value);
                secret.parameters = sealed->iv;
                secret.value = sealed->value;
            }
            // Records the bytes actually sent, which are ciphertext in an encrypted session.
            onTheWire << secret.value;
            secrets.insert(w, secret);
        }
        reply(message, {QVariant::fromValue(secrets)});
    } else if (member == QLatin1String("CreateCollection") && at == kRoot) {
        // The reply gives "/" as the collection plus a prompt. Accepting the prompt creates an
        // unlocked collection named "created" followed by a number, and it becomes the default
        // only for the alias "default".
        const QString label =
            qdbus_cast<QVariantMap>(args.value(0)).value(kCollectionInterface + ".Label").toString();
        const QString alias = args.value(1).toString();
        const QString p = addPrompt({[this, label, alias] {
                                         const QString name = QStringLiteral("created%1").arg(next_++);
                                         collections.insert(name, false);
                                         collectionLabels.insert(name, label);
                                         if (alias == QLatin1String("default")) defaultCollection = name;
                                         return path(collectionPath(name));
                                     },
                                     path(kNoPrompt)});
        reply(message, {path(kNoPrompt), path(p)});
    } else if (member == QLatin1String("CreateItem")) {
        const QString collection = collectionOf(at);
        // The items check is needed because collectionOf() also resolves item paths, which must
        // not accept CreateItem.
        if (collection.isEmpty() || items.contains(at))
            return fail(message, QStringLiteral("org.freedesktop.Secret.Error.NoSuchObject"));
        if (collections.value(collection))
            return fail(message, QStringLiteral("org.freedesktop.Secret.Error.IsLocked"));
        const auto properties = qdbus_cast<QVariantMap>(args.value(0));
        const auto secret = qdbus_cast<FakeSecret>(args.value(1));
        if (!sessions_.contains(secret.session.path()))
            return fail(message, QStringLiteral("org.freedesktop.Secret.Error.NoSession"));
        onTheWire << secret.value;
        QByteArray value = secret.value;
        // In an encrypted session the value is opened with the IV from `parameters`; a failure
        // gives InvalidArgs.
        if (const auto cipher = sessions_.value(secret.session.path())) {
            const auto opened = cipher->decrypt(secret.parameters, secret.value);
            if (!opened) return fail(message, QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
            value = *opened;
        }
        Item item{collection, properties.value(kItemInterface + ".Label").toString(),
                  qdbus_cast<Attributes>(properties.value(kItemInterface + ".Attributes")), value,
                  secret.contentType};
        QString p;
        // With the replace flag, an item in the same collection with equal attributes is
        // overwritten at its own path; if several match, the last one wins.
        for (auto i = items.cbegin(); i != items.cend(); ++i)
            if (args.value(2).toBool() && i->collection == collection && i->attributes == item.attributes)
                p = i.key();
        if (p.isEmpty()) p = collectionPath(collection) + QStringLiteral("/%1").arg(next_++);
        items.insert(p, item);
        reply(message, {path(p), path(kNoPrompt)});
    } else if (member == QLatin1String("Delete") && items.contains(at)) {
        if (collections.value(items.value(at).collection))
            return fail(message, QStringLiteral("org.freedesktop.Secret.Error.IsLocked"));
        items.remove(at);
        reply(message, {path(kNoPrompt)});
    } else {
        // This also covers known members called at a path they do not serve, such as SearchItems
        // on a collection.
        fail(message, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"));
    }
}
