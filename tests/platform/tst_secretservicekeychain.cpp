#include "FakePlatform.h"
#include "FakeSecretService.h"
#include "KeychainJobs.h"
#include "PrivateServers.h"
#include "platform/linux/SecretServiceCipher.h"
#include "platform/linux/SecretServiceKeychain.h"

#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

using Result = Keychain::Result;
using Answer = FakeSecretService::Answer;
Q_DECLARE_METATYPE(Answer)

// The keychain against a Secret Service of the test's own on a bus of its own:
// what it stores, how it finds earlier items, locked collections and their
// prompts, a service that is missing, restarts or leaves mid-prompt, and
// answers of the wrong shape or size.
class TestSecretServiceKeychain : public QObject {
    Q_OBJECT
    PrivateSessionBus bus;
    std::unique_ptr<FakePlatform> platform;
    std::unique_ptr<FakeSecretService> service;
    std::unique_ptr<SecretServiceKeychain> keychain;
    QStringList connections;

    // A keychain with a connection of its own, as the app's. Prompts get far
    // longer than any answer of the fake takes, unless a test wants one to stall.
    std::unique_ptr<SecretServiceKeychain> newKeychain(const QString& address, int promptLimitMs = 60000) {
        connections << QStringLiteral("client-%1").arg(connections.size());
        return std::make_unique<SecretServiceKeychain>(
            QDBusConnection::connectToBus(address, connections.last()), promptLimitMs);
    }
    int prompts() const {
        return int(service->calls.filter(QRegularExpression(QStringLiteral("^Prompt "))).size());
    }
    bool onTheWire(const QByteArray& value) const {
        for (const QByteArray& sent : service->onTheWire)
            if (sent.contains(value)) return true;
        return false;
    }
    std::optional<KeychainOutcome> job(const QString& name, const QString& account,
                                       const QString& value = {}) {
        return runKeychainJob(*keychain, name, account, value);
    }
    static FakeSecretService::Attributes ours(const QString& account) {
        return {{QStringLiteral("user"), account},
                {QStringLiteral("server"), QStringLiteral("Brindlewave")},
                {QStringLiteral("type"), QStringLiteral("plaintext")},
                {QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain")}};
    }

  private slots:
    void initTestCase() { QVERIFY(bus.start()); }
    void init() {
        platform = std::make_unique<FakePlatform>(); // for the log
        service = std::make_unique<FakeSecretService>(bus.address());
        QVERIFY(service->isConnected());
        keychain = newKeychain(bus.address());
    }
    void cleanup() {
        keychain.reset();
        service.reset();
        platform.reset();
        for (const QString& c : std::exchange(connections, {}))
            QDBusConnection::disconnectFromBus(c);
    }

    void keysRoundTripStoredAsEarlierBuildsStoredThem() {
        const QString account = QStringLiteral("groqApiKey");
        QCOMPARE(job("write", account, QStringLiteral("gsk ü 1"))->result, Result::Ok);
        QCOMPARE(service->items.size(), 1);
        const FakeSecretService::Item item = service->items.first();
        QCOMPARE(item.collection, QStringLiteral("login")); // behind the "default" alias
        QCOMPARE(item.label, QStringLiteral("Brindlewave"));
        QCOMPARE(item.attributes, ours(account));
        QCOMPARE(item.value, QStringLiteral("gsk ü 1").toUtf8());
        QCOMPARE(item.contentType, QStringLiteral("text/plain"));
        QCOMPARE(service->sessionAlgorithms, QStringList{SecretServiceCipher::algorithm()});

        // A new value replaces the item.
        QCOMPARE(job("write", account, QStringLiteral("gsk 2"))->result, Result::Ok);
        QCOMPARE(service->items.size(), 1);
        const auto read = job("read", account);
        QCOMPARE(read->result, Result::Ok);
        QCOMPARE(read->value, QStringLiteral("gsk 2"));

        QCOMPARE(job("remove", account)->result, Result::Ok);
        QVERIFY(service->items.isEmpty());
        QCOMPARE(job("remove", account)->result, Result::Ok); // nothing left to remove
        QCOMPARE(job("read", account)->result, Result::NotFound);
        QCOMPARE(service->sessionAlgorithms.size(), 1); // one session serves every job
        QVERIFY(!onTheWire("gsk"));
    }

    void readsFindTheTextItemOfTheKey_data() {
        QTest::addColumn<FakeSecretService::Attributes>("stored");
        QTest::addColumn<Result>("result");
        const QString account = QStringLiteral("groqApiKey");
        QTest::newRow("as stored by earlier builds") << ours(account) << Result::Ok;
        auto noSchema = ours(account);
        noSchema.remove(QStringLiteral("xdg:schema"));
        QTest::newRow("without the schema name") << noSchema << Result::Ok;
        auto otherService = ours(account);
        otherService[QStringLiteral("server")] = QStringLiteral("Elsewhere");
        QTest::newRow("another program's") << otherService << Result::NotFound;
        QTest::newRow("another key") << ours(QStringLiteral("braveApiKey")) << Result::NotFound;
        auto binary = ours(account);
        binary[QStringLiteral("type")] = QStringLiteral("base64");
        QTest::newRow("not text") << binary << Result::NotFound;
    }
    void readsFindTheTextItemOfTheKey() {
        QFETCH(FakeSecretService::Attributes, stored);
        QFETCH(Result, result);
        service->addItem(QStringLiteral("login"), stored, "stored-key");
        const auto read = job("read", QStringLiteral("groqApiKey"));
        QCOMPARE(read->result, result);
        QCOMPARE(read->value, result == Result::Ok ? QStringLiteral("stored-key") : QString());
    }

    void lockedKeysWaitForTheUsersAnswer_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<bool>("serviceQuits");
        QTest::addColumn<Result>("result");
        for (const char* name : {"read", "write", "remove"}) {
            QTest::addRow("%s, unlocked", name)
                << QString::fromLatin1(name) << Answer::Accept << false << Result::Ok;
            QTest::addRow("%s, dismissed", name)
                << QString::fromLatin1(name) << Answer::Dismiss << false << Result::Locked;
            QTest::addRow("%s, the service quits", name)
                << QString::fromLatin1(name) << Answer::Never << true << Result::Failed;
            QTest::addRow("%s, never answered", name)
                << QString::fromLatin1(name) << Answer::Never << false << Result::Failed;
        }
    }
    void lockedKeysWaitForTheUsersAnswer() {
        QFETCH(QString, name);
        QFETCH(Answer, answer);
        QFETCH(bool, serviceQuits);
        QFETCH(Result, result);
        const QString account = QStringLiteral("anthropicApiKey");
        const QString item = service->addItem(QStringLiteral("login"), ours(account), "before");
        service->collections[QStringLiteral("login")] = true;
        service->answer = answer;
        service->leaveBusOnPrompt = serviceQuits;
        if (answer == Answer::Never && !serviceQuits) keychain = newKeychain(bus.address(), 200);

        const auto outcome = job(name, account, QStringLiteral("after"));
        QVERIFY(outcome);
        QCOMPARE(outcome->result, result);
        QCOMPARE(prompts(), 1);
        if (answer == Answer::Never && !serviceQuits) {
            // The stalled prompt is taken off the screen, and later jobs go on without asking.
            QTRY_COMPARE(service->calls.filter(QStringLiteral("Dismiss ")).size(), 1);
            QCOMPARE(job(name, account, QStringLiteral("again"))->result, Result::Failed);
            QCOMPARE(prompts(), 1);
        }
        if (result != Result::Ok) {
            QCOMPARE(outcome->value, QString());
            QCOMPARE(service->items.value(item).value, QByteArray("before"));
            QCOMPARE(service->items.size(), 1);
            if (!serviceQuits) QVERIFY(service->collections.value(QStringLiteral("login")));
            return;
        }
        QVERIFY(!service->collections.value(QStringLiteral("login")));
        if (name == QLatin1String("read")) QCOMPARE(outcome->value, QStringLiteral("before"));
        if (name == QLatin1String("write")) QCOMPARE(service->items.value(item).value, QByteArray("after"));
        if (name == QLatin1String("remove")) QVERIFY(service->items.isEmpty());
    }

    void aMissingDefaultCollectionIsCreated_data() {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<Result>("result");
        QTest::newRow("password given") << Answer::Accept << Result::Ok;
        QTest::newRow("dismissed") << Answer::Dismiss << Result::Locked;
    }
    void aMissingDefaultCollectionIsCreated() {
        QFETCH(Answer, answer);
        QFETCH(Result, result);
        service->collections.clear();
        service->defaultCollection.clear();
        service->answer = answer;
        QCOMPARE(job("write", QStringLiteral("braveApiKey"), QStringLiteral("b-1"))->result, result);
        if (result != Result::Ok) {
            QVERIFY(service->collections.isEmpty());
            QVERIFY(service->items.isEmpty());
            return;
        }
        QCOMPARE(service->collections.keys(), QStringList{service->defaultCollection});
        QCOMPARE(service->collectionLabels.value(service->defaultCollection),
                 QStringLiteral("Default keyring"));
        QCOMPARE(service->items.size(), 1);
        QCOMPARE(service->items.first().collection, service->defaultCollection);
    }

    void removeTakesEveryItemOfTheKey() {
        service->collections.insert(QStringLiteral("other"), true);
        auto binary = ours(QStringLiteral("groqApiKey"));
        binary[QStringLiteral("type")] = QStringLiteral("base64");
        service->addItem(QStringLiteral("login"), ours(QStringLiteral("groqApiKey")), "a");
        service->addItem(QStringLiteral("other"), binary, "b");
        const QString kept =
            service->addItem(QStringLiteral("login"), ours(QStringLiteral("braveApiKey")), "c");
        QCOMPARE(job("remove", QStringLiteral("groqApiKey"))->result, Result::Ok);
        QCOMPARE(service->items.keys(), QStringList{kept});
    }

    // Keys typed while the keyring is locked (one write per character), and the
    // three reads of the launch, ask the user once between them.
    void aLockedKeyringIsAskedOnce_data() {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<Result>("result");
        QTest::newRow("unlocked") << Answer::Accept << Result::Ok;
        QTest::newRow("dismissed") << Answer::Dismiss << Result::Locked;
    }
    void aLockedKeyringIsAskedOnce() {
        QFETCH(Answer, answer);
        QFETCH(Result, result);
        for (const char* account : {"groqApiKey", "anthropicApiKey", "braveApiKey"})
            service->addItem(QStringLiteral("login"), ours(QString::fromLatin1(account)), "stored");
        service->collections[QStringLiteral("login")] = true;
        service->answer = answer;

        QList<std::shared_ptr<std::optional<KeychainOutcome>>> atOnce;
        for (const char* account : {"groqApiKey", "anthropicApiKey", "braveApiKey"})
            atOnce << startKeychainJob(*keychain, QStringLiteral("read"), QString::fromLatin1(account));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return std::all_of(atOnce.cbegin(), atOnce.cend(), [](auto& o) { return o->has_value(); });
            },
            10000));
        for (const auto& outcome : atOnce)
            QCOMPARE((*outcome)->result, result);
        for (const QString& typed : {QStringLiteral("g"), QStringLiteral("gs"), QStringLiteral("gsk")})
            QCOMPARE(job("write", QStringLiteral("groqApiKey"), typed)->result, result);
        QCOMPARE(prompts(), 1);
        QCOMPARE(service->itemsOf(QStringLiteral("groqApiKey")).first().value,
                 QByteArray(result == Result::Ok ? "gsk" : "stored"));
    }

    // A service started anew (a new owner of its name) may be asked again.
    void aRestartedServiceIsAskedAgain() {
        service->addItem(QStringLiteral("login"), ours(QStringLiteral("groqApiKey")), "stored");
        service->collections[QStringLiteral("login")] = true;
        service->answer = Answer::Dismiss;
        QCOMPARE(job("read", QStringLiteral("groqApiKey"))->result, Result::Locked);
        const auto items = service->items;
        service.reset();
        service = std::make_unique<FakeSecretService>(bus.address());
        service->items = items;
        service->collections[QStringLiteral("login")] = true;
        QCOMPARE(job("read", QStringLiteral("groqApiKey"))->value, QStringLiteral("stored"));
        QCOMPARE(prompts(), 1);
    }

    void keysCrossTheBusEncrypted_data() {
        QTest::addColumn<bool>("serviceEncrypts");
        QTest::addColumn<QStringList>("algorithms");
        const QString dh = SecretServiceCipher::algorithm();
        QTest::newRow("encrypted session") << true << QStringList{dh};
        QTest::newRow("a service that refuses it") << false << QStringList{dh, QStringLiteral("plain")};
    }
    void keysCrossTheBusEncrypted() {
        QFETCH(bool, serviceEncrypts);
        QFETCH(QStringList, algorithms);
        service->encryptedSessions = serviceEncrypts;
        // Values of every length around the cipher's 16-byte blocks.
        for (const QString& key : {QStringLiteral("k"), QStringLiteral("sk-ant-0123456"),
                                   QStringLiteral("sk-ant-01234567"), QStringLiteral("sk-ant-012345678 ü")}) {
            QCOMPARE(job("write", QStringLiteral("anthropicApiKey"), key)->result, Result::Ok);
            QCOMPARE(service->itemsOf(QStringLiteral("anthropicApiKey")).first().value, key.toUtf8());
            QCOMPARE(job("read", QStringLiteral("anthropicApiKey"))->value, key);
            // A one-letter key is found by chance in random ciphertext; a longer one is not.
            if (key.size() >= 8) QCOMPARE(onTheWire(key.toUtf8()), !serviceEncrypts);
        }
        QCOMPARE(service->sessionAlgorithms, algorithms);
    }

    // Only a refused algorithm leads to "plain"; any other failure fails the job.
    void aFailedEncryptedSessionIsNotReplacedByPlain() {
        service->failures[QStringLiteral("OpenSession")] =
            QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");
        QCOMPARE(job("write", QStringLiteral("groqApiKey"), QStringLiteral("gsk"))->result, Result::Failed);
        QCOMPARE(service->sessionAlgorithms, QStringList{SecretServiceCipher::algorithm()});
        QVERIFY(service->items.isEmpty());
    }

    // An answer of the wrong shape is a failure: nothing counts as stored, read or removed.
    void answersOfTheWrongShapeFail_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QVariantList>("reply");
        QTest::addColumn<bool>("locked");
        const QVariantList twoNumbers{1, 2};
        const QVariant root = QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")));
        const QVariant session = QVariant::fromValue(QDBusObjectPath(QStringLiteral("/s")));
        QTest::newRow("CreateItem: two numbers") << "write"
                                                 << "CreateItem" << twoNumbers << false;
        QTest::newRow("CreateItem: one path") << "write"
                                              << "CreateItem" << QVariantList{root} << false;
        QTest::newRow("OpenSession: two numbers") << "write"
                                                  << "OpenSession" << twoNumbers << false;
        QTest::newRow("OpenSession: text for a key")
            << "read"
            << "OpenSession" << QVariantList{QVariant::fromValue(QDBusVariant(QStringLiteral("k"))), session}
            << false;
        QTest::newRow("OpenSession: a key that is no group member")
            << "read"
            << "OpenSession" << QVariantList{QVariant::fromValue(QDBusVariant(QByteArray(1, '\1'))), session}
            << false;
        QTest::newRow("SearchItems: two numbers") << "read"
                                                  << "SearchItems" << twoNumbers << false;
        QTest::newRow("SearchItems, remove: texts")
            << "remove"
            << "SearchItems" << QVariantList{QStringLiteral("a"), QStringLiteral("b")} << false;
        QTest::newRow("GetSecrets: a number") << "read"
                                              << "GetSecrets" << QVariantList{7} << false;
        QTest::newRow("Delete: a number") << "remove"
                                          << "Delete" << QVariantList{7} << false;
        QTest::newRow("Unlock: two numbers") << "read"
                                             << "Unlock" << twoNumbers << true;
        QTest::newRow("Unlock's prompt: a number") << "read"
                                                   << "" << QVariantList{7} << true;
    }
    void answersOfTheWrongShapeFail() {
        QFETCH(QString, name);
        QFETCH(QString, member);
        QFETCH(QVariantList, reply);
        QFETCH(bool, locked);
        const QString account = QStringLiteral("groqApiKey");
        const QString item = service->addItem(QStringLiteral("login"), ours(account), "before");
        service->collections[QStringLiteral("login")] = locked;
        if (member.isEmpty())
            service->oddPromptResult = reply.first();
        else
            service->oddReplies[member] = reply;
        const auto outcome = job(name, account, QStringLiteral("after"));
        QVERIFY(outcome);
        QCOMPARE(outcome->result, Result::Failed);
        QCOMPARE(outcome->value, QString());
        QCOMPARE(service->items.keys(), QStringList{item});
        QCOMPARE(service->items.value(item).value, QByteArray("before"));
    }

    // Answers far beyond what a keyring holds for one key end the job at once,
    // and no stored value longer than a service key is taken as one.
    void hugeAnswersAreBounded_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<Result>("result");
        // Two hundred times the items a job reads, and still quick enough to
        // cross a busy machine's bus within a call's own time limit.
        QTest::newRow("read, 20000 items") << "read" << 20000 << 8 << Result::Ok;
        QTest::newRow("remove, 20000 items") << "remove" << 20000 << 8 << Result::Failed;
        QTest::newRow("read, 1024 bytes") << "read" << 1 << 1024 << Result::Ok;
        QTest::newRow("read, 1025 bytes") << "read" << 1 << 1025 << Result::NotFound;
        QTest::newRow("read, 5 MB") << "read" << 1 << 5 * 1024 * 1024 << Result::NotFound;
    }
    void hugeAnswersAreBounded() {
        QFETCH(QString, name);
        QFETCH(int, items);
        QFETCH(int, bytes);
        QFETCH(Result, result);
        const QString account = QStringLiteral("braveApiKey");
        for (int i = 0; i < items; ++i)
            service->addItem(QStringLiteral("login"), ours(account), QByteArray(bytes, 'k'));
        // Answers this size take their time to cross the bus on a busy machine.
        const auto answer = startKeychainJob(*keychain, name, account);
        QVERIFY(QTest::qWaitFor([&] { return answer->has_value(); }, 120000));
        const KeychainOutcome outcome = **answer;
        QCOMPARE(outcome.result, result);
        QCOMPARE(outcome.value, result == Result::Ok ? QString(bytes, QLatin1Char('k')) : QString());
        QCOMPARE(service->items.size(), items); // nothing removed when not all can be
        QCOMPARE(service->calls.filter(QStringLiteral("Delete ")).size(), 0);
        QCOMPARE(platform->readLog().contains(QStringLiteral(
                     "Keychain: the stored braveApiKey is longer than any service key; not used")),
                 result == Result::NotFound);
    }

    void withoutAServiceEveryJobFails_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("busRunning");
        for (const char* name : {"read", "write", "remove"}) {
            QTest::addRow("%s, no service on the bus", name) << QString::fromLatin1(name) << true;
            QTest::addRow("%s, no bus", name) << QString::fromLatin1(name) << false;
        }
    }
    void withoutAServiceEveryJobFails() {
        QFETCH(QString, name);
        QFETCH(bool, busRunning);
        service.reset();
        if (!busRunning) keychain = newKeychain(QStringLiteral("unix:path=/nonexistent/bus"));
        const auto outcome = job(name, QStringLiteral("groqApiKey"), QStringLiteral("v"));
        QVERIFY(outcome);
        QCOMPARE(outcome->result, Result::Failed);
        QVERIFY(!outcome->early); // on the event loop, as every answer
    }

    void aRestartedServiceGetsANewSession() {
        QCOMPARE(job("write", QStringLiteral("groqApiKey"), QStringLiteral("one"))->result, Result::Ok);
        service->forgetSessions();
        QCOMPARE(job("write", QStringLiteral("groqApiKey"), QStringLiteral("two"))->result, Result::Ok);
        service->forgetSessions();
        QCOMPARE(job("read", QStringLiteral("groqApiKey"))->value, QStringLiteral("two"));
        QCOMPARE(service->sessionAlgorithms.size(), 3);
    }

    void jobsAtOnceShareOneSession() {
        service->addItem(QStringLiteral("login"), ours(QStringLiteral("groqApiKey")), "g");
        service->addItem(QStringLiteral("login"), ours(QStringLiteral("braveApiKey")), "b");
        QStringList values;
        for (const char* account : {"groqApiKey", "braveApiKey"})
            keychain->read(QString::fromLatin1(account), [&](Result, const QString& v) { values << v; });
        QTRY_COMPARE(values.size(), 2);
        values.sort();
        QCOMPARE(values, (QStringList{QStringLiteral("b"), QStringLiteral("g")}));
        QCOMPARE(service->sessionAlgorithms.size(), 1);
    }

    void aJobAskedOnAnotherThreadAnswersOnTheMainThread() {
        service->addItem(QStringLiteral("login"), ours(QStringLiteral("groqApiKey")), "g");
        QThread* answeredOn = nullptr;
        std::unique_ptr<QThread> worker(QThread::create([&] {
            keychain->read(QStringLiteral("groqApiKey"),
                           [&](Result, const QString&) { answeredOn = QThread::currentThread(); });
        }));
        worker->start();
        QVERIFY(worker->wait(10000));
        QTRY_VERIFY(answeredOn);
        QCOMPARE(answeredOn, QCoreApplication::instance()->thread());
    }
};

QTEST_GUILESS_MAIN(TestSecretServiceKeychain)
#include "tst_secretservicekeychain.moc"
