#include "SocketFolderInTemp.h"
#include "base/SingleInstance.h"

#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstring>
#include <memory>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// Starts the real binary as a later launch whose runtime folder is `runtime`.
void launch(QProcess& process, const QTemporaryDir& runtime, const QString& url) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(BRINDLEWAVE_BINARY), {url});
}

// Hands `message` over as a later launch does, from a thread of its own, while
// this thread's event loop lets the instance answer; whether it was taken.
bool handOver(const QString& socketPath, const QString& message) {
    bool taken = false;
    std::unique_ptr<QThread> launch(
        QThread::create([&] { taken = SingleInstance::sendToRunning(socketPath, message); }));
    launch->start();
    const bool ended = QTest::qWaitFor([&] { return launch->isFinished(); }, 60000);
    launch->wait();
    return ended && taken;
}
} // namespace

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
        const QString url = QStringLiteral("brindlewave://transcribe?path=%2Ftmp%2Fa%20b.docx");
        launch(second, runtime, url);
        QVERIFY(second.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 20000);
        QCOMPARE(received.at(0).at(0).toString(), url);
        // It may have ended already, while the event loop ran for the message.
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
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
            QStringLiteral("brindlewave://second\r\n"),
            QStringLiteral("brindlewave://") + QString(1000, u'ü')};
        for (const QString& m : messages)
            QVERIFY(handOver(socketPath, m));
        QTRY_COMPARE(received.count(), messages.size());
        for (int i = 0; i < messages.size(); ++i)
            QCOMPARE(received.at(i).at(0).toString(), messages[i]);
        QVERIFY(!handOver(socketPath, QStringLiteral("brindlewave://") + QString(70 * 1024, u'x')));
    }

    // Where the socket's folder in the temporary folder is not the user's
    // alone, a launch of the real binary hands its link to no socket there and
    // makes none of its own: it says so, naming the folder, and fails.
    void aFolderNotOursAloneGetsNoLink_data() {
        using Kind = SocketFolderInTemp::Kind;
        QTest::addColumn<Kind>("kind");
        QTest::newRow("open to others") << Kind::OpenToOthers;
        QTest::newRow("another user's") << Kind::AnotherUsers;
        QTest::newRow("a link to a folder of ours") << Kind::LinkToOurFolder;
    }
    void aFolderNotOursAloneGetsNoLink() {
        QFETCH(SocketFolderInTemp::Kind, kind);
        const SocketFolderInTemp folder(kind);
        if (!folder.skipReason().isEmpty()) QSKIP(qPrintable(folder.skipReason()));
        // Whoever made it listens there, as a running instance would.
        SingleInstance theirs(folder.socketIfFollowed());
        QVERIFY(theirs.listen());
        QSignalSpy received(&theirs, &SingleInstance::messageReceived);
        const QString before = folder.state();

        QProcess second;
        second.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        second.start(QStringLiteral(BRINDLEWAVE_BINARY),
                     {QStringLiteral("brindlewave://transcribe?path=%2Fa.pdf")});
        const auto end = qScopeGuard([&] {
            second.kill();
            second.waitForFinished(20000);
        });
        QVERIFY(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 60000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 1);
        const QString told = QString::fromLocal8Bit(second.readAllStandardError());
        QVERIFY2(told.contains(folder.path() + QLatin1Char(':')), qPrintable(told));
        QCOMPARE(received.count(), 0);
        QCOMPARE(folder.state(), before);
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
        QVERIFY(handOver(socketPath, QStringLiteral("brindlewave://x")));
    }

    // A launch of the real binary while the instance is too busy to take its
    // connection exits with an error and leaves the instance its socket.
    void launchBesideABusyInstanceExits() {
        QTemporaryDir runtime;
        const QString socketPath = runtime.path() + QStringLiteral("/brindlewave.sock");
        SingleInstance running(socketPath);
        QVERIFY(running.listen());
        QSignalSpy received(&running, &SingleInstance::messageReceived);
        struct stat before {};
        QCOMPARE(::stat(QFile::encodeName(socketPath).constData(), &before), 0);
        // Its listen queue filled while it does not run its event loop.
        std::vector<int> queued;
        const auto closeQueued = qScopeGuard([&] {
            for (int fd : queued)
                ::close(fd);
        });
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, QFile::encodeName(socketPath).constData(),
                    size_t(QFile::encodeName(socketPath).size()));
        for (int i = 0; i < 1000; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            queued.push_back(fd);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) break;
        }
        QVERIFY(queued.size() < 1000);

        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(BRINDLEWAVE_BINARY),
                     {QStringLiteral("brindlewave://transcribe?path=%2Fa")});
        const bool finished = second.waitForFinished(60000);
        if (!finished) second.kill();
        second.waitForFinished(20000);
        QVERIFY(finished);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 1);
        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(socketPath).constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(received.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_desktop_singleinstance.moc"
