#include "KeychainJobs.h"
#include "PrivateDesktop.h"
#include "PrivateServers.h"
#include "platform/Endpoints.h"
#include "platform/linux/SecretServiceKeychain.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <qt6keychain/keychain.h>

using Result = Keychain::Result;
using Attributes = QMap<QString, QString>;

namespace {
const QString kLogin = QStringLiteral("/org/freedesktop/secrets/collection/login");

// A job of the keychain the way earlier builds ran it, through QtKeychain.
QKeychain::Error earlierBuild(QKeychain::Job* job, QString* text = nullptr) {
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, [&finished] { finished = true; });
    job->start();
    if (!QTest::qWaitFor([&] { return finished; }, 10000)) return QKeychain::OtherError;
    if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(job); read && text) *text = read->textData();
    const QKeychain::Error error = job->error();
    delete job;
    return error;
}
} // namespace

// The keychain against gnome-keyring on a bus of the test's own: the items it
// stores are those earlier builds (QtKeychain) stored and read, and a locked
// keyring shows gnome-keyring's own prompt on this display, answered with
// xdotool as a user would.
class TestDesktopSecretServiceKeychain : public QObject {
    Q_OBJECT
    QTemporaryDir busHome;
    QProcessEnvironment env;
    PrivateSessionBus bus;
    PrivateKeyring keyring;
    std::unique_ptr<SecretServiceKeychain> keychain;
    QString xdotool;

    QDBusConnection inspector() { return QDBusConnection(QStringLiteral("inspector")); }
    QDBusMessage ask(const QString& path, const QString& interface, const QString& method,
                     const QVariantList& args) {
        QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), path,
                                                        interface, method);
        m.setArguments(args);
        return inspector().call(m);
    }
    QVariant property(const QString& path, const QString& interface, const QString& name) {
        const QDBusMessage r = ask(path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("Get"), {interface, name});
        return r.arguments().isEmpty() ? QVariant() : r.arguments().first().value<QDBusVariant>().variant();
    }
    QList<QDBusObjectPath> itemsOf(const QString& account) {
        const Attributes attributes{{QStringLiteral("user"), account},
                                    {QStringLiteral("server"), QStringLiteral("Brindlewave")}};
        const QDBusMessage r =
            ask(QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
                QStringLiteral("SearchItems"), {QVariant::fromValue(attributes)});
        if (r.arguments().size() != 2) return {};
        return qdbus_cast<QList<QDBusObjectPath>>(r.arguments().at(0)) +
               qdbus_cast<QList<QDBusObjectPath>>(r.arguments().at(1));
    }
    bool loginLocked() {
        return property(kLogin, QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked"))
            .toBool();
    }
    void lockLogin() {
        ask(QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
            QStringLiteral("Lock"), {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kLogin)})});
    }
    // gnome-keyring's prompter, once it is on the screen.
    QString promptWindow() {
        QProcess p;
        p.start(xdotool, {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                          QStringLiteral("--class"), QStringLiteral("gcr-prompter")});
        p.waitForFinished(10000);
        return QString::fromLatin1(p.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
    }
    void xdo(const QStringList& args) { QCOMPARE(QProcess::execute(xdotool, args), 0); }
    // Started again it unlocks the login keyring with its password, as at login.
    void restartKeyring() {
        keyring.stop();
        QVERIFY(keyring.start(bus.address(), env));
    }

  private slots:
    void initTestCase() {
        xdotool = Endpoints::get().xdotool;
        QVERIFY(QFile::exists(xdotool));
        // Names are activated on this bus (the prompter comes up that way) in a home of the test's own.
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), busHome.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), busHome.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), busHome.path() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), busHome.path() + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        QVERIFY(bus.start(true, env));
        QVERIFY(keyring.start(bus.address(), env));
        // QtKeychain (through libsecret) takes the session bus from the environment.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
        QVERIFY(QDBusConnection::connectToBus(bus.address(), QStringLiteral("inspector")).isConnected());
        keychain = std::make_unique<SecretServiceKeychain>(
            QDBusConnection::connectToBus(bus.address(), QStringLiteral("keychain")));
    }

    void keysRoundTripThroughTheKeyring() {
        const QString account = QStringLiteral("groqApiKey");
        QCOMPARE(runKeychainJob(*keychain, "write", account, QStringLiteral("gsk-ü 1"))->result, Result::Ok);
        auto read = runKeychainJob(*keychain, "read", account);
        QCOMPARE(read->result, Result::Ok);
        QCOMPARE(read->value, QStringLiteral("gsk-ü 1"));
        QCOMPARE(runKeychainJob(*keychain, "write", account, QStringLiteral("gsk 2"))->result, Result::Ok);
        QCOMPARE(itemsOf(account).size(), 1); // replaced, not added
        QCOMPARE(runKeychainJob(*keychain, "read", account)->value, QStringLiteral("gsk 2"));
        QCOMPARE(runKeychainJob(*keychain, "remove", account)->result, Result::Ok);
        QVERIFY(itemsOf(account).isEmpty());
        QCOMPARE(runKeychainJob(*keychain, "read", account)->result, Result::NotFound);
        QCOMPARE(runKeychainJob(*keychain, "remove", account)->result, Result::Ok);
    }

    // On the bus the key shows only encrypted, in the session the usual clients open.
    void keysCrossTheBusEncrypted() {
        QProcess monitor;
        monitor.start(QStringLiteral("/usr/bin/dbus-monitor"), {QStringLiteral("--address"), bus.address()});
        QByteArray seen;
        auto watch = [&](const QByteArray& text) {
            return QTest::qWaitFor(
                [&] {
                    seen += monitor.readAllStandardOutput();
                    return seen.contains(text);
                },
                20000);
        };
        QVERIFY(watch("NameAcquired")); // monitoring from here on
        SecretServiceKeychain fresh(QDBusConnection::connectToBus(bus.address(), QStringLiteral("wire")));
        const QString account = QStringLiteral("groqApiKey");
        const QString key = QStringLiteral("gsk-on-the-wire-0123456789");
        QCOMPARE(runKeychainJob(fresh, "write", account, key)->result, Result::Ok);
        QCOMPARE(runKeychainJob(fresh, "read", account)->value, key);
        QCOMPARE(runKeychainJob(fresh, "remove", account)->result, Result::Ok);
        QVERIFY(watch("member=Delete"));
        monitor.terminate();
        QVERIFY(monitor.waitForFinished(10000));
        seen += monitor.readAllStandardOutput();
        QVERIFY(seen.contains("string \"dh-ietf1024-sha256-aes128-cbc-pkcs7\""));
        QVERIFY(!seen.contains("string \"plain\""));
        QVERIFY(seen.contains("member=CreateItem") && seen.contains("member=GetSecrets"));
        QVERIFY(!seen.contains("gsk-on-the-wire"));
        QDBusConnection::disconnectFromBus(QStringLiteral("wire"));
    }

    // Upgrading keeps the keys, and so does going back to an earlier build.
    void keysOfEarlierBuildsAreFoundAndStoredAlike() {
        const QString account = QStringLiteral("anthropicApiKey");
        auto* write = new QKeychain::WritePasswordJob(QStringLiteral("Brindlewave"));
        write->setKey(account);
        write->setTextData(QStringLiteral("sk-ant-old ü"));
        QCOMPARE(earlierBuild(write), QKeychain::NoError);
        const QList<QDBusObjectPath> earlier = itemsOf(account);
        QCOMPARE(earlier.size(), 1);
        const QString item = earlier.first().path();
        const QString itemInterface = QStringLiteral("org.freedesktop.Secret.Item");
        const QVariant label = property(item, itemInterface, QStringLiteral("Label"));
        const auto attributes =
            qdbus_cast<Attributes>(property(item, itemInterface, QStringLiteral("Attributes")));
        QVERIFY(!attributes.isEmpty());

        auto read = runKeychainJob(*keychain, "read", account);
        QCOMPARE(read->result, Result::Ok);
        QCOMPARE(read->value, QStringLiteral("sk-ant-old ü"));

        QCOMPARE(runKeychainJob(*keychain, "write", account, QStringLiteral("sk-ant-new"))->result,
                 Result::Ok);
        QCOMPARE(itemsOf(account), earlier); // the same item, replaced
        QCOMPARE(property(item, itemInterface, QStringLiteral("Label")), label);
        QCOMPARE(qdbus_cast<Attributes>(property(item, itemInterface, QStringLiteral("Attributes"))),
                 attributes);
        QString text;
        auto* readBack = new QKeychain::ReadPasswordJob(QStringLiteral("Brindlewave"));
        readBack->setKey(account);
        QCOMPARE(earlierBuild(readBack, &text), QKeychain::NoError);
        QCOMPARE(text, QStringLiteral("sk-ant-new"));

        QCOMPARE(runKeychainJob(*keychain, "remove", account)->result, Result::Ok);
        auto* gone = new QKeychain::ReadPasswordJob(QStringLiteral("Brindlewave"));
        gone->setKey(account);
        QCOMPARE(earlierBuild(gone), QKeychain::EntryNotFound);
    }

    void aLockedKeyringAsksTheUser_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("answered");
        for (const char* name : {"read", "write", "remove"}) {
            QTest::addRow("%s, password typed", name) << QString::fromLatin1(name) << true;
            QTest::addRow("%s, prompt dismissed", name) << QString::fromLatin1(name) << false;
        }
    }
    void aLockedKeyringAsksTheUser() {
        QFETCH(QString, name);
        QFETCH(bool, answered);
        const QString account = QStringLiteral("braveApiKey");
        QCOMPARE(runKeychainJob(*keychain, "write", account, QStringLiteral("before"))->result, Result::Ok);
        lockLogin();
        QVERIFY(loginLocked());

        // The job waits for the answer, however long the user takes; the test answers once the prompt shows.
        const auto outcome = startKeychainJob(*keychain, name, account, QStringLiteral("after"));
        QString window;
        QTRY_VERIFY_WITH_TIMEOUT(!(window = promptWindow()).isEmpty(), 20000);
        QVERIFY(!outcome->has_value());
        xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        if (answered) {
            xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                 PrivateKeyring::password()});
            xdo({QStringLiteral("key"), QStringLiteral("Return")});
        } else {
            xdo({QStringLiteral("key"), QStringLiteral("Escape")});
        }
        QTRY_VERIFY_WITH_TIMEOUT(outcome->has_value(), 20000);
        QCOMPARE((*outcome)->result, answered ? Result::Ok : Result::Locked);
        QCOMPARE(loginLocked(), !answered);
        if (!answered) {
            restartKeyring();
            QCOMPARE(runKeychainJob(*keychain, "read", account)->value, QStringLiteral("before"));
            return;
        }
        if (name == QLatin1String("read")) QCOMPARE((*outcome)->value, QStringLiteral("before"));
        if (name == QLatin1String("write"))
            QCOMPARE(runKeychainJob(*keychain, "read", account)->value, QStringLiteral("after"));
        if (name == QLatin1String("remove")) QVERIFY(itemsOf(account).isEmpty());
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<TestDesktopSecretServiceKeychain>(argc, argv, true);
}
#include "tst_desktop_secretservicekeychain.moc"
