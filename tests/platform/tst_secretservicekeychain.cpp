#include "FakeSecretService.h"
#include "KeychainJobs.h"
#include "PrivateServers.h"
#include "platform/linux/SecretServiceKeychain.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

using Result = Keychain::Result;
using Answer = FakeSecretService::Answer;
Q_DECLARE_METATYPE(Answer)

// The keychain against a Secret Service of the test's own on a bus of its own:
// what it stores, how it finds earlier items, locked collections and their
// prompts, and a service that is missing, restarts or leaves mid-prompt.
class TestSecretServiceKeychain : public QObject {
    Q_OBJECT
    PrivateSessionBus bus;
    std::unique_ptr<FakeSecretService> service;
    std::unique_ptr<SecretServiceKeychain> keychain;
    QStringList connections;

    // A keychain with a connection of its own, as the app's.
    std::unique_ptr<SecretServiceKeychain> newKeychain(const QString& address) {
        connections << QStringLiteral("client-%1").arg(connections.size());
        return std::make_unique<SecretServiceKeychain>(
            QDBusConnection::connectToBus(address, connections.last()));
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
        service = std::make_unique<FakeSecretService>(bus.address());
        QVERIFY(service->isConnected());
        keychain = newKeychain(bus.address());
    }
    void cleanup() {
        keychain.reset();
        service.reset();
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
        QCOMPARE(service->sessionAlgorithms, QStringList{QStringLiteral("plain")});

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
                << QString::fromLatin1(name) << Answer::Dismiss << false << Result::Failed;
            QTest::addRow("%s, the service quits", name)
                << QString::fromLatin1(name) << Answer::Never << true << Result::Failed;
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

        const auto outcome = job(name, account, QStringLiteral("after"));
        QVERIFY(outcome);
        QCOMPARE(outcome->result, result);
        QVERIFY(service->calls.filter(QStringLiteral("Prompt ")).size() == 1);
        if (result == Result::Failed) {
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
        QTest::newRow("dismissed") << Answer::Dismiss << Result::Failed;
    }
    void aMissingDefaultCollectionIsCreated() {
        QFETCH(Answer, answer);
        QFETCH(Result, result);
        service->collections.clear();
        service->defaultCollection.clear();
        service->answer = answer;
        QCOMPARE(job("write", QStringLiteral("braveApiKey"), QStringLiteral("b-1"))->result, result);
        if (result == Result::Failed) {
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
