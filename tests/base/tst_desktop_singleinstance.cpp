#include "base/SingleInstance.h"

#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// A second launch of the real binary hands its URL to the running instance and exits.
class TestSingleInstance : public QObject {
    Q_OBJECT
  private slots:
    void secondLaunchHandsOverItsUrl() {
        QTemporaryDir runtime;
        QFile::setPermissions(runtime.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString socketPath = runtime.path() + QStringLiteral("/brindlewave.sock");
        SingleInstance running(socketPath);
        QVERIFY(running.listen());
        QSignalSpy received(&running, &SingleInstance::messageReceived);

        // Only the owner may connect.
        const QFileInfo socketInfo(socketPath);
        QVERIFY(!(socketInfo.permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther |
                                              QFileDevice::ReadGroup | QFileDevice::WriteGroup)));

        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        second.setProcessEnvironment(env);
        const QString url = QStringLiteral("brindlewave://transcribe?path=%2Ftmp%2Fa%20b.docx");
        second.start(QStringLiteral(BRINDLEWAVE_BINARY), {url});
        QVERIFY(second.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 20000);
        QCOMPARE(received.at(0).at(0).toString(), url);
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        // A second instance cannot take over the socket.
        SingleInstance another(socketPath);
        QVERIFY(!another.listen());
    }

    // One argument is one request, whatever it holds: a raw line break does
    // not split it into two.
    void eachMessageArrivesWhole() {
        QTemporaryDir runtime;
        const QString socketPath = runtime.path() + QStringLiteral("/brindlewave.sock");
        SingleInstance running(socketPath);
        QVERIFY(running.listen());
        QSignalSpy received(&running, &SingleInstance::messageReceived);
        const QStringList messages{
            QStringLiteral("brindlewave://transcribe?path=/tmp/a\nbrindlewave://transcribe?path=/etc/passwd"),
            QStringLiteral("second\r\n"), QString(1000, u'ü')};
        for (const QString& m : messages)
            QVERIFY(SingleInstance::sendToRunning(socketPath, m));
        QTRY_COMPARE(received.count(), messages.size());
        for (int i = 0; i < messages.size(); ++i)
            QCOMPARE(received.at(i).at(0).toString(), messages[i]);
        QVERIFY(!SingleInstance::sendToRunning(socketPath, QString(70 * 1024, u'x')));
    }

    void staleSocketIsReplaced() {
        QTemporaryDir runtime;
        const QString socketPath = runtime.path() + QStringLiteral("/brindlewave.sock");
        {
            QFile stale(socketPath);
            QVERIFY(stale.open(QIODevice::WriteOnly));
        }
        SingleInstance running(socketPath);
        QVERIFY(running.listen());
        QVERIFY(SingleInstance::sendToRunning(socketPath, QStringLiteral("x")));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_desktop_singleinstance.moc"
