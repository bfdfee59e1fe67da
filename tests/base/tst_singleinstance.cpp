#include "base/SingleInstance.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <latch>

// Two launches that look for a running instance at the same moment, as when
// two brindlewave links are opened together.
class TestSingleInstanceRace : public QObject {
    Q_OBJECT
  private slots:
    void launchesAtOnceLeaveOneListener() {
        using Outcome = SingleInstance::Outcome;
        for (int round = 0; round < 20; ++round) {
            QTemporaryDir runtime;
            const QString socketPath = runtime.path() + QStringLiteral("/brindlewave.sock");
            std::latch ready(2);
            std::atomic<int> listening{0}, handedOver{0};
            std::atomic<bool> loserDone{false};
            QStringList received[2];
            const auto launch = [&](int i) {
                SingleInstance instance(socketPath);
                ready.arrive_and_wait();
                const Outcome outcome = instance.claim(QStringLiteral("url-%1").arg(i));
                if (outcome == Outcome::HandedOver) {
                    ++handedOver;
                    loserDone = true;
                }
                if (outcome != Outcome::Listening) return;
                ++listening;
                // Serves the other launch until it has handed its URL over.
                QEventLoop loop;
                connect(&instance, &SingleInstance::messageReceived, &loop,
                        [&](const QString& m) { received[i] << m; });
                QTimer poll;
                int turns = 0;
                connect(&poll, &QTimer::timeout, &loop, [&] {
                    if (loserDone || ++turns > 1000) loop.quit();
                });
                poll.start(5);
                loop.exec();
            };
            std::unique_ptr<QThread> a(QThread::create(launch, 0)), b(QThread::create(launch, 1));
            a->start();
            b->start();
            QVERIFY(a->wait(20000));
            QVERIFY(b->wait(20000));
            QCOMPARE(listening.load(), 1);
            QCOMPARE(handedOver.load(), 1);
            // The one that listens got the other's URL.
            QCOMPARE(received[0] + received[1], QStringList{received[0].isEmpty() ? "url-0" : "url-1"});
        }
    }

    // A peer that announces a frame over the limit, or sends its frames in
    // pieces, gets no say beyond its own connection; each whole frame is
    // acknowledged and heard in order.
    void framesArriveWholeAndAnOversizedOneEndsItsConnection() {
        QTemporaryDir runtime;
        const QString socketPath = runtime.path() + QStringLiteral("/brindlewave.sock");
        SingleInstance running(socketPath);
        QVERIFY(running.listen());
        QSignalSpy received(&running, &SingleInstance::messageReceived);
        QSignalSpy activated(&running, &SingleInstance::activated);

        QLocalSocket piecemeal;
        piecemeal.connectToServer(socketPath);
        QVERIFY(piecemeal.waitForConnected(2000));
        piecemeal.write(QByteArray("\0\0\0\2a", 5));
        QTRY_VERIFY(piecemeal.bytesToWrite() == 0);
        QTest::qWait(20);
        QCOMPARE(received.count(), 0);
        piecemeal.write(QByteArray("b\0\0\0\0\0\0\0\1c", 10));
        QTRY_COMPARE(received.count(), 2);
        QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("ab"));
        QCOMPARE(received.at(1).at(0).toString(), QStringLiteral("c"));
        QCOMPARE(activated.count(), 1);
        QTRY_COMPARE(piecemeal.bytesAvailable(), qint64(9));
        QCOMPARE(piecemeal.readAll(), QByteArray("ok\nok\nok\n"));

        QLocalSocket oversized;
        oversized.connectToServer(socketPath);
        QVERIFY(oversized.waitForConnected(2000));
        oversized.write(QByteArray("\xff\xff\xff\xffx", 5));
        QTRY_COMPARE(oversized.state(), QLocalSocket::UnconnectedState);

        QVERIFY(SingleInstance::sendToRunning(socketPath, QStringLiteral("after")));
        QTRY_COMPARE(received.count(), 3);
        QCOMPARE(received.at(2).at(0).toString(), QStringLiteral("after"));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstanceRace)
#include "tst_singleinstance.moc"
