#include "FakePlatform.h"
#include "ModuleProbe.h"
#include "core/AudioDimmer.h"
#include "core/AudioRecorder.h"
#include "platform/Platform.h"
#include "platform/linux/ModuleAudioInput.h"
#include "platform/linux/ModuleOutputVolume.h"
#include "platform/linux/ModuleSoundPlayer.h"
#include "settings/AudioDeviceList.h"

#include <QApplication>
#include <QFile>
#include <QTest>

namespace {
const char* const layoutVariable = "BRINDLEWAVE_TEST_AUDIO_MODULE_LAYOUT";
} // namespace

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
        QVERIFY(
            log.contains(QStringLiteral("AudioEngine start FAILED: the audio module could not be loaded")));
        QVERIFY(log.filter(QStringLiteral("Audio dimmed")).isEmpty());
        // The missing module is said once, however many parts asked for it.
        QCOMPARE(log.filter(QStringLiteral("Module absent not loaded: ")).size(), 1);
    }

    // A copy of this test in a folder of its own finds the module only where
    // an installed copy keeps it, and refuses a module it cannot take before
    // mapping it.
    void moduleLayouts_data() { ModuleProbe::addLayoutRows(); }
    void moduleLayouts() {
        ModuleProbe::checkLayout(layoutVariable, QStringLiteral("audio"),
                                 qobject_interface_iid<AudioSystemModule*>());
    }
};

// Run by moduleLayouts in the copy: a module it refuses leaves every part
// absent, and a dictation says why it did not start.
class TestAudioModuleLayout : public QObject {
    Q_OBJECT
    FakePlatform fake;

  private slots:
    void audioParts() {
        auto volume = std::make_shared<ModuleOutputVolume>();
        auto input = std::make_shared<ModuleAudioInput>();
        Platform::install<OutputVolume>(volume);
        Platform::install<AudioInput>(input);
        ModuleSoundPlayer().play(QStringLiteral("NoSuchSound"));
        if (!ModuleProbe::refused(qEnvironmentVariable(layoutVariable))) {
            QVERIFY(ModuleProbe::isMapped("/lib/brindlewave/libaudio.so"));
            QVERIFY(input->unavailableReason().isEmpty());
            QVERIFY(fake.logMessages().filter(QStringLiteral("Module audio")).isEmpty());
            return;
        }
        AudioDimmer dimmer;
        dimmer.dim();
        QVERIFY(!dimmer.isDimmed());
        AudioRecorder recorder;
        recorder.start();
        QVERIFY(!recorder.isRecording());
        const QStringList log = fake.logMessages();
        QVERIFY(
            log.contains(QStringLiteral("AudioEngine start FAILED: the audio module could not be loaded")));
        QCOMPARE(log.filter(QStringLiteral("Module audio not loaded: ")).size(), 1);
        QVERIFY(!ModuleProbe::isMapped("libaudio.so"));
        QVERIFY(!ModuleProbe::isMapped("libQt6Multimedia"));
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(layoutVariable)) {
        TestAudioModuleLayout test;
        return QTest::qExec(&test, argc, argv);
    }
    TestAudioModule test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_audiomodule.moc"
