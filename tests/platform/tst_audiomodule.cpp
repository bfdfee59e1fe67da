#include "FakePlatform.h"
#include "ModuleProbe.h"
#include "core/AudioDimmer.h"
#include "core/AudioRecorder.h"
#include "platform/Platform.h"
#include "platform/linux/ModuleAudioInput.h"
#include "platform/linux/ModuleOutputVolume.h"
#include "platform/linux/ModuleSoundPlayer.h"
#include "settings/AudioDeviceList.h"

#include <QFile>
#include <QTest>

// The audio parts of the Linux set: served by the audio module, which is
// loaded at the first use only; without the module each part acts as if its
// device or server were absent.
class TestAudioModule : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;

  private slots:
    void init() { fake = std::make_unique<FakePlatform>(); }
    void cleanup() { fake.reset(); }

    // Runs first: nothing else in this process has loaded the module yet.
    void theModuleIsLoadedAtTheFirstUse() {
        ModuleSoundPlayer sounds;
        ModuleOutputVolume volume;
        ModuleAudioInput input;
        QVERIFY(!ModuleProbe::isMapped("/modules/libaudio.so"));
        QVERIFY(!ModuleProbe::isMapped("libQt6Multimedia"));
        QVERIFY(!ModuleProbe::isMapped("libpulse"));
        sounds.play(QStringLiteral("NoSuchSound")); // an unknown name plays nothing
        QVERIFY(ModuleProbe::isMapped("/modules/libaudio.so"));
        QVERIFY(ModuleProbe::isMapped("libQt6Multimedia"));
        QVERIFY(ModuleProbe::isMapped("libpulse"));
        QVERIFY(!fake->readLog().contains(QStringLiteral("Module audio")));
    }

    void aMissingModuleLeavesEveryPartAbsent() {
        const QString missing = QStringLiteral("absent");
        auto volume = std::make_shared<ModuleOutputVolume>(QByteArray(), missing);
        auto input = std::make_shared<ModuleAudioInput>(missing);
        Platform::install<OutputVolume>(volume);
        Platform::install<AudioInput>(input);

        ModuleSoundPlayer(missing).play(QStringLiteral("Tink"));
        AudioDimmer dimmer;
        dimmer.dim();
        QVERIFY(!dimmer.isDimmed());
        QVERIFY(!volume->setChannelVolumes({0.5, 0.5}));
        QVERIFY(input->inputs().isEmpty());
        QVERIFY(!input->defaultInput());
        QVERIFY(!input->open(QStringLiteral("fake-mic"), AudioRecorder::targetFormat()));
        QVERIFY(AudioDeviceList().devices().isEmpty());

        AudioRecorder recorder;
        recorder.start();
        QVERIFY(!recorder.isRecording());
        QCOMPARE(recorder.stop().size(), 44);

        const QStringList log = fake->logMessages();
        QVERIFY(log.contains(QStringLiteral("AudioEngine start FAILED: no input device")));
        QVERIFY(log.filter(QStringLiteral("Audio dimmed")).isEmpty());
        // The missing module is said once, however many parts asked for it.
        QCOMPARE(log.filter(QStringLiteral("Module absent not loaded: ")).size(), 1);
    }
};

QTEST_MAIN(TestAudioModule)
#include "tst_audiomodule.moc"
