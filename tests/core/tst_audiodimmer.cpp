/*
 * Checks that AudioDimmer lowers the platform output volume and later writes the saved channel
 * volumes back, against a FakePlatform whose output volume records every write and whose log keeps
 * each message. Each test gets a fresh fake from init, so writes and log lines start empty. The
 * tests call dim, then restore, then flush, and flush is what they use to wait for a restore's
 * write to land. A slow output, held at a semaphore, shows that restore returns before its write
 * finishes, while a following dim waits for that write.
 */
#include "FakePlatform.h"
#include "core/AppSettings.h"
#include "core/AudioDimmer.h"
#include "platform/Platform.h"

#include <QSemaphore>
#include <QTest>

#include <atomic>

namespace {
// An output whose writes wait until the test lets them through, as a slow
// sound server would.
class SlowOutputVolume : public FakeOutputVolume {
  public:
    // Takes one permit per write, so the test decides when each write may finish. done counts the
    // finished writes and is atomic because a restore's write can still be running after restore
    // has returned to the test thread.
    bool setChannelVolumes(const QList<double>& v) override {
        gate.acquire();
        const bool ok = FakeOutputVolume::setChannelVolumes(v);
        done.fetch_add(1);
        return ok;
    }
    // Starts with no permits, so every write waits for a release from the test.
    QSemaphore gate;
    std::atomic<int> done{0};
};
} // namespace

class TestAudioDimmer : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;

    QStringList logLines() const { return fake->logMessages(); }

  private slots:
    // The setting lives in the shared AppSettings and outlives each test, so it is switched back
    // on here after tests that turn it off.
    void init() {
        fake = std::make_unique<FakePlatform>();
        AppSettings::shared().setDimAudioWhileRecording(true);
    }
    void cleanup() { fake.reset(); }

    void dimAndRestore_data() {
        QTest::addColumn<QList<double>>("volume");
        QTest::addColumn<QString>("dimLine");
        QTest::addColumn<QString>("restoreLine");
        QTest::newRow("half") << QList<double>{0.5, 0.5} << "Audio dimmed: 50% → 8%"
                              << "Audio restored: 50%";
        QTest::newRow("silent") << QList<double>{0.0} << "Audio dimmed: 0% → 0%"
                                << "Audio restored: 0%";
        // A volume above 100 % and channels at unequal levels must still come back exactly as they
        // were read.
        QTest::newRow("above 100 %, uneven channels") << QList<double>{1.5, 1.2} << "Audio dimmed: 150% → 23%"
                                                      << "Audio restored: 150%";
    }

    void dimAndRestore() {
        QFETCH(QList<double>, volume);
        QFETCH(QString, dimLine);
        QFETCH(QString, restoreLine);
        fake->volume->volume = volume;
        AudioDimmer dimmer;
        dimmer.dim();
        QVERIFY(dimmer.isDimmed());
        QCOMPARE(fake->volume->writes.size(), 1);
        for (int i = 0; i < volume.size(); ++i)
            QCOMPARE(fake->volume->writes[0][i], double(float(volume[i]) * AudioDimmer::dimFactor));
        dimmer.restore();
        dimmer.flush();
        QCOMPARE(fake->volume->writes.size(), 2);
        // Restore must hand back the doubles that dim read, so 1.5 and 1.2 come back unchanged.
        QCOMPARE(fake->volume->writes[1], volume); // the exact channel volumes
        QCOMPARE(logLines(), (QStringList{dimLine, restoreLine}));
    }

    void secondDimKeepsTheFirstSavedVolume() {
        AudioDimmer dimmer;
        dimmer.dim();
        // A second dim while already dimmed must neither write again nor replace the saved volume
        // with the dimmed one.
        dimmer.dim();
        QCOMPARE(fake->volume->writes.size(), 1);
        dimmer.restore();
        dimmer.flush();
        QCOMPARE(fake->volume->writes.last(), (QList<double>{0.5, 0.5}));
        dimmer.restore(); // nothing saved any more
        dimmer.flush();
        QCOMPARE(fake->volume->writes.size(), 2);
    }

    void nothingHappensWhen_data() {
        QTest::addColumn<bool>("settingOn");
        QTest::addColumn<bool>("readable");
        QTest::newRow("the setting is off") << false << true;
        QTest::newRow("the volume cannot be read") << true << false;
    }

    void nothingHappensWhen() {
        QFETCH(bool, settingOn);
        QFETCH(bool, readable);
        AppSettings::shared().setDimAudioWhileRecording(settingOn);
        // Resetting the optional volume leaves the fake unable to report a volume, so dim has
        // nothing to save.
        if (!readable) fake->volume->volume.reset();
        AudioDimmer dimmer;
        dimmer.dim();
        dimmer.restore();
        dimmer.flush();
        // In neither case may the dimmer stay dimmed, write or log, even though restore and flush
        // are still called.
        QVERIFY(!dimmer.isDimmed());
        QVERIFY(fake->volume->writes.isEmpty());
        QVERIFY(logLines().isEmpty());
    }

    void restoreDoesNotWaitButTheNextDimDoes() {
        auto slow = std::make_shared<SlowOutputVolume>();
        // Replaces the fake's output volume with the slow one before the dimmer is built.
        Platform::install<OutputVolume>(slow);
        AudioDimmer dimmer;
        // The permit is released before dim, so dim's write goes straight through and dim returns
        // after one finished write.
        slow->gate.release(); // the dim's own write
        dimmer.dim();
        QCOMPARE(slow->done.load(), 1);
        dimmer.restore(); // returns with its write still held at the gate
        // The restore line is logged as soon as restore returns, before its write is done.
        QCOMPARE(logLines().last(), QStringLiteral("Audio restored: 50%"));
        QCOMPARE(slow->done.load(), 1);
        slow->gate.release(2); // the restore, then the next dim
        // With two permits out, this dim first waits for the held restore to finish. It then reads
        // 0.5 back and writes its own dimmed value, so three writes are done when it returns.
        dimmer.dim();          // reads the restored volume, not the dimmed one
        QCOMPARE(slow->done.load(), 3);
        QCOMPARE(slow->writes[1], (QList<double>{0.5, 0.5}));
        QCOMPARE(slow->writes[2][0], double(0.5f * AudioDimmer::dimFactor));
        // This permit is for the final restore's write, which flush then waits on.
        slow->gate.release();
        dimmer.restore();
        dimmer.flush();
        QCOMPARE(slow->writes.last(), (QList<double>{0.5, 0.5}));
    }

    void restoreIgnoresTheSettingAndRunsAtQuit() {
        AudioDimmer dimmer;
        dimmer.dim();
        AppSettings::shared().setDimAudioWhileRecording(false);
        // Emitting aboutToQuit makes the dimmer restore even though the setting was turned off
        // after dimming. The write has landed by the time the emit returns, with no flush.
        emit QCoreApplication::instance()->aboutToQuit({});
        QVERIFY(!dimmer.isDimmed());
        QCOMPARE(fake->volume->writes.last(), (QList<double>{0.5, 0.5}));
    }
};

QTEST_MAIN(TestAudioDimmer)
#include "tst_audiodimmer.moc"
