#include "FakePlatform.h"
#include "PrivateServers.h"
#include "core/AppSettings.h"
#include "core/AudioDimmer.h"
#include "platform/Platform.h"
#include "platform/linux/ModuleOutputVolume.h"

#include <QCoreApplication>
#include <QTest>

#include <cmath>

// The default sink's volume on a PulseAudio server of the test's own, read
// and written through the dimmer and the audio module.
class TestDesktopPulseOutputVolume : public QObject {
    Q_OBJECT
    PrivatePulseServer& pulse;
    std::unique_ptr<FakePlatform> fake;

    QList<quint32> sinkVolume() const { return pulse.sinkVolume(); }

  public:
    explicit TestDesktopPulseOutputVolume(PrivatePulseServer& p) : pulse(p) {}

  private slots:
    void init() {
        fake = std::make_unique<FakePlatform>();
        Platform::install<OutputVolume>(std::make_shared<ModuleOutputVolume>(pulse.server().toUtf8()));
        AppSettings::shared().setDimAudioWhileRecording(true);
    }
    void cleanup() { fake.reset(); }

    void dimAndRestoreTheNullSink_data() {
        QTest::addColumn<QStringList>("set");
        QTest::addColumn<QList<quint32>>("before");
        QTest::newRow("40 %") << QStringList{"40%"} << QList<quint32>{26214, 26214};
        QTest::newRow("150 %") << QStringList{"150%"} << QList<quint32>{98304, 98304};
        QTest::newRow("uneven channels") << QStringList{"30%", "71%"} << QList<quint32>{19660, 46530};
    }

    void dimAndRestoreTheNullSink() {
        QFETCH(QStringList, set);
        QFETCH(QList<quint32>, before);
        QCOMPARE(pulse.pactl(QStringList{QStringLiteral("set-sink-volume"), QStringLiteral("test")} + set),
                 0);
        QCOMPARE(sinkVolume(), before);
        AudioDimmer dimmer;
        dimmer.dim();
        const QList<quint32> dimmed = sinkVolume();
        QCOMPARE(dimmed.size(), before.size());
        for (int i = 0; i < before.size(); ++i)
            QVERIFY(std::abs(double(dimmed[i]) - before[i] * 0.15) <= 1.0);
        dimmer.restore();
        dimmer.flush();
        QCOMPARE(sinkVolume(), before);
    }

    void restoreGoesToTheOutputThatIsDefaultThen() {
        QCOMPARE(pulse.pactl({QStringLiteral("set-sink-volume"), QStringLiteral("test"),
                              QStringLiteral("30%"), QStringLiteral("60%")}),
                 0);
        QCOMPARE(pulse.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                              QStringLiteral("sink_name=mono"), QStringLiteral("channels=1")}),
                 0);
        AudioDimmer dimmer;
        dimmer.dim();
        pulse.pactl({QStringLiteral("set-default-sink"), QStringLiteral("mono")});
        dimmer.restore();
        dimmer.flush();
        pulse.pactl({QStringLiteral("set-default-sink"), QStringLiteral("test")});
        QString out;
        pulse.pactl({QStringLiteral("get-sink-volume"), QStringLiteral("mono")}, &out);
        QVERIFY2(out.contains(QStringLiteral("39321 /")), qPrintable(out)); // 60 %, the louder channel
    }

    void noServerMeansNoDimmingAndOneLogLine() {
        Platform::install<OutputVolume>(std::make_shared<ModuleOutputVolume>("unix:/nonexistent/native"));
        QCOMPARE(
            pulse.pactl({QStringLiteral("set-sink-volume"), QStringLiteral("test"), QStringLiteral("50%")}),
            0);
        AudioDimmer dimmer;
        dimmer.dim();
        dimmer.dim();
        dimmer.restore();
        dimmer.flush();
        QVERIFY(!dimmer.isDimmed());
        QCOMPARE(sinkVolume(), (QList<quint32>{32768, 32768}));
        QCOMPARE(fake->readLog().count(QStringLiteral("Audio dimming unavailable: no PulseAudio server")), 1);
        QVERIFY(!fake->readLog().contains(QStringLiteral("Audio dimmed")));
    }
};

int main(int argc, char** argv) {
    PrivatePulseServer pulse;
    if (!pulse.start()) {
        qCritical("could not start a PulseAudio server");
        return 1;
    }
    QCoreApplication app(argc, argv);
    TestDesktopPulseOutputVolume test(pulse);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktop_pulseoutputvolume.moc"
