/*
 * Starts a private session bus, points DBUS_SESSION_BUS_ADDRESS at it, and registers a
 * NotificationServer under the notifications service name and path on a separate named connection.
 * A notifier that uses the session bus therefore reaches this server and not a desktop's. The
 * server's Notify slot records each call that arrives. The single test waits for one recorded call
 * and checks the app name, summary, body, icon and desktop-entry hint it carried, and
 * cleanupTestCase drops both connections.
 */
#include "PrivateServers.h"
#include "platform/linux/DBusNotifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTest>

// A notification server of the test's own on a bus of its own: it keeps what arrives.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    struct Call {
        QString app, icon, summary, body;
        QVariantMap hints;
    };
    QList<Call> calls;

  public slots:
    // The signature follows the standard Notify method, so ExportAllSlots publishes this slot as
    // that method. replaces, actions and timeout are ignored, and the returned id is the call
    // count, so the first notice gets 1.
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout) {
        calls.append({app, icon, summary, body, hints});
        return uint(calls.size());
    }
};

class TestDBusNotifier : public QObject {
    Q_OBJECT
    PrivateSessionBus bus;
    NotificationServer server;

  private slots:
    void initTestCase() {
        QVERIFY(bus.start());
        // Before the first use of the session bus in this process.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
        // A named connection of its own, apart from the default session connection, so the service
        // is owned by a different peer on the same bus.
        QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), QStringLiteral("server"));
        QVERIFY(connection.isConnected());
        QVERIFY(connection.registerService(QStringLiteral("org.freedesktop.Notifications")));
        QVERIFY(connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                          QDBusConnection::ExportAllSlots));
    }
    void cleanupTestCase() {
        QDBusConnection::disconnectFromBus(QStringLiteral("server"));
        // Also drops the default session connection, which was opened on the private bus's
        // address.
        QDBusConnection::disconnectFromBus(QDBusConnection::sessionBus().name());
    }

    // The desktop shows the app's icon and files the notice under its entry.
    void carriesTheIconAndTheEntry() {
        DBusNotifier notifier;
        notifier.notify(QStringLiteral("Brindlewave"), QStringLiteral("Text copied — press Ctrl+V to paste"));
        // Delivery crosses the bus asynchronously, so this polls for up to 20 s instead of
        // checking at once.
        QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), 1, 20000);
        const NotificationServer::Call& call = server.calls.first();
        QCOMPARE(call.app, QStringLiteral("Brindlewave"));
        QCOMPARE(call.summary, QStringLiteral("Brindlewave"));
        QCOMPARE(call.body, QStringLiteral("Text copied — press Ctrl+V to paste"));
        QCOMPARE(call.icon, QStringLiteral("brindlewave"));
        QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("brindlewave"));
    }
};

QTEST_GUILESS_MAIN(TestDBusNotifier)
#include "tst_dbusnotifier.moc"
