#include "FakePlatform.h"
#include "base/TerminationSignals.h"
#include "core/AppSettings.h"
#include "core/AudioDimmer.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <unistd.h>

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
};

QTEST_GUILESS_MAIN(TestTerminationSignals)
#include "tst_terminationsignals.moc"
