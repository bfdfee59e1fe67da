#include "FakePlatform.h"
#include "core/AppSettings.h"
#include "core/AudioDimmer.h"

#include <QTest>

class TestAudioDimmer : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;

    QStringList logLines() const { return fake->logMessages(); }

  private slots:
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
        QCOMPARE(fake->volume->writes.size(), 2);
        QCOMPARE(fake->volume->writes[1], volume); // the exact channel volumes
        QCOMPARE(logLines(), (QStringList{dimLine, restoreLine}));
    }

    void secondDimKeepsTheFirstSavedVolume() {
        AudioDimmer dimmer;
        dimmer.dim();
        dimmer.dim();
        QCOMPARE(fake->volume->writes.size(), 1);
        dimmer.restore();
        QCOMPARE(fake->volume->writes.last(), (QList<double>{0.5, 0.5}));
        dimmer.restore(); // nothing saved any more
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
        if (!readable) fake->volume->volume.reset();
        AudioDimmer dimmer;
        dimmer.dim();
        dimmer.restore();
        QVERIFY(!dimmer.isDimmed());
        QVERIFY(fake->volume->writes.isEmpty());
        QVERIFY(logLines().isEmpty());
    }

    void restoreIgnoresTheSettingAndRunsAtQuit() {
        AudioDimmer dimmer;
        dimmer.dim();
        AppSettings::shared().setDimAudioWhileRecording(false);
        emit QCoreApplication::instance()->aboutToQuit({});
        QVERIFY(!dimmer.isDimmed());
        QCOMPARE(fake->volume->writes.last(), (QList<double>{0.5, 0.5}));
    }
};

QTEST_MAIN(TestAudioDimmer)
#include "tst_audiodimmer.moc"
