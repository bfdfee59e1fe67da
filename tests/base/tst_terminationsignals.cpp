#include "FakePlatform.h"
#include "base/TerminationSignals.h"
#include "core/AppSettings.h"
#include "core/AudioDimmer.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <cstring>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace {
int reportFd = -1; // the child's end of the pipe to the test
void report(const char* text) {
    [[maybe_unused]] const ssize_t written = ::write(reportFd, text, std::strlen(text));
}
} // namespace

// Logout (SIGTERM), a closed terminal (SIGHUP) and Ctrl+C (SIGINT) end the app
// as its own Quit does, so the quit path puts a lowered volume back.
class TestTerminationSignals : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;

  private slots:
    void initTestCase() { TerminationSignals::install(); }
    void init() {
        fake = std::make_unique<FakePlatform>();
        AppSettings::shared().setDimAudioWhileRecording(true);
    }
    void cleanup() { fake.reset(); }

    void signalQuitsAndTheVolumeComesBack_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("name");
        QTest::newRow("SIGTERM") << SIGTERM << "SIGTERM";
        QTest::newRow("SIGHUP") << SIGHUP << "SIGHUP";
        QTest::newRow("SIGINT") << SIGINT << "SIGINT";
    }
    void signalQuitsAndTheVolumeComesBack() {
        QFETCH(int, signal);
        QFETCH(QString, name);
        AudioDimmer dimmer;
        fake->volume->volume = QList<double>{0.6, 0.4};
        dimmer.dim();
        QVERIFY(dimmer.isDimmed());
        bool quitting = false;
        QObject guard;
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &guard,
                [&] { quitting = true; });
        QTimer::singleShot(0, [signal] { ::kill(::getpid(), signal); });
        QTimer hang; // a loop that the signal did not end
        hang.setSingleShot(true);
        connect(&hang, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        hang.start(20000);
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(quitting);
        QVERIFY(!dimmer.isDimmed());
        QCOMPARE(fake->volume->writes.last(), (QList<double>{0.6, 0.4}));
        QVERIFY(fake->logMessages().contains(QStringLiteral("Quitting on ") + name));
    }

    // Qt and Xlib end the process with exit() from inside the event loop when
    // the X connection breaks: no aboutToQuit, and static destructors would
    // run under live Qt objects. The steps run instead, and nothing else.
    void exitFromTheEventLoop_data() {
        QTest::addColumn<bool>("steps");
        QTest::addColumn<bool>("displayLost");
        QTest::newRow("steps given") << true << false;
        // Before the first dictation neither the dimmer nor the history exists.
        QTest::newRow("no step given yet") << false << false;
        // Qt warns, then exits: a library's static made at its first use after
        // the steps (the network's, at a key-down) has its exit handler
        // registered later than they are, so it would run first.
        QTest::newRow("Qt's X11 connection broke, a later exit handler") << true << true;
    }
    void exitFromTheEventLoop() {
        QFETCH(bool, steps);
        QFETCH(bool, displayLost);
        int fds[2];
        QCOMPARE(::pipe(fds), 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::close(fds[0]);
            reportFd = fds[1];
            std::atexit([] { report(" earlier exit handler"); });
            if (!steps) {
                TerminationSignals::install();
                QTimer::singleShot(0, [] { std::exit(3); });
                QCoreApplication::exec();
                std::_Exit(99);
            }
            AudioDimmer dimmer;
            fake->volume->volume = QList<double>{0.6, 0.4};
            dimmer.dim();
            auto* gone = new QObject();
            TerminationSignals::atExitWhileRunning(gone, [] { report(" step of a context gone"); });
            delete gone;
            QObject context;
            TerminationSignals::atExitWhileRunning(&context, [this] {
                const QList<double> last = fake->volume->writes.last();
                report(last == QList<double>{0.6, 0.4} ? "restored" : "not restored");
            });
            if (displayLost) std::atexit([] { report(" later exit handler"); });
            QTimer::singleShot(0, [displayLost] {
                if (displayLost) qWarning("The X11 connection broke (error 1). Did the X11 server die?");
                std::exit(3);
            });
            QCoreApplication::exec();
            std::_Exit(99);
        }
        ::close(fds[1]);
        QByteArray said;
        char buffer[256];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, n);
        ::close(fds[0]);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), displayLost ? 1 : 3);
        QCOMPARE(said, steps ? QByteArray("restored") : QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestTerminationSignals)
#include "tst_terminationsignals.moc"
