/*
 * Runs AudioRecorder and the Linux module input and sound player against a private sound server
 * that main starts, with the default microphone fed from the monitor of a sink named test. The log
 * and other platform parts still come from a FakePlatform. Audio goes in when the server plays a
 * WAV into a sink and comes out through the recorder as 16 kHz mono float, which is checked for
 * timing and frequency. pactl loads, unloads and switches sources during tests, and tests that do
 * so undo it before they end, since later tests record from the microphone.
 */
#include "FakePlatform.h"
#include "PrivateServers.h"
#include "core/AppSettings.h"
#include "core/AudioRecorder.h"
#include "platform/Platform.h"
#include "platform/linux/ModuleAudioInput.h"
#include "platform/linux/ModuleSoundPlayer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace {

// A WAV at 48 kHz, stereo, 16-bit: a sine between two stretches of silence.
QByteArray toneWav(double hz, double seconds, double silence) {
    // With 1 s of tone and 0.3 s of silence on each side, 48000 × 1.6 = 76800 frames. t starts at
    // −0.3 s, so the tone begins 14400 frames in.
    const int rate = 48000, frames = int(rate * (seconds + 2 * silence));
    QByteArray pcm;
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate - silence;
        const double v = t >= 0 && t < seconds ? std::sin(2 * M_PI * hz * t) : 0.0;
        const auto s = qToLittleEndian(qint16(std::lround(12000 * v)));
        // The same sample goes to both channels, making each frame 4 bytes.
        pcm.append(reinterpret_cast<const char*>(&s), 2).append(reinterpret_cast<const char*>(&s), 2);
    }
    QByteArray h;
    const auto u32 = [&h](quint32 v) {
        v = qToLittleEndian(v), h.append(reinterpret_cast<const char*>(&v), 4);
    };
    const auto u16 = [&h](quint16 v) {
        v = qToLittleEndian(v), h.append(reinterpret_cast<const char*>(&v), 2);
    };
    // Builds a 16-bit PCM header: format tag 1, two channels, a byte rate of 48000 × 4 = 192000
    // and a block align of 4.
    h.append("RIFF"), u32(36 + pcm.size()), h.append("WAVEfmt "), u32(16), u16(1), u16(2), u32(rate),
        u32(rate * 4), u16(4), u16(16), h.append("data"), u32(pcm.size());
    return h + pcm;
}

// Relative power of one frequency in the samples (Goertzel).
double power(const QList<float>& x, double hz, double rate) {
    // The Goertzel recurrence uses k = 2cos(2πf/rate) to tune to one frequency. After the loop,
    // s1² + s2² − k·s1·s2 is the squared magnitude there, and dividing by the count lets windows
    // of equal length be compared.
    const double k = 2 * std::cos(2 * M_PI * hz / rate);
    double s1 = 0, s2 = 0;
    for (float v : x) {
        const double s = v + k * s1 - s2;
        s2 = s1, s1 = s;
    }
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / double(x.size());
}

QList<float> samplesOf(const QByteArray& wav) {
    // Skips the 44-byte header and reads the rest as floats, dropping any trailing partial float.
    QList<float> out((wav.size() - 44) / 4);
    std::memcpy(out.data(), wav.constData() + 44, size_t(out.size()) * 4);
    return out;
}

} // namespace

class TestDesktopAudio : public QObject {
    Q_OBJECT
    PrivatePulseServer& pulse;
    std::unique_ptr<FakePlatform> fake;
    QTemporaryDir dir;
    QString tone;

    int sourceOutputs() {
        QString out;
        pulse.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")},
                    &out);
        // Ours are the 16 kHz mono float captures.
        return int(out.split(QLatin1Char('\n')).filter(QStringLiteral("float32le 1ch 16000Hz")).size());
    }
    bool waitForBytes(AudioRecorder& r, qsizetype bytes) {
        QElapsedTimer t;
        t.start();
        // Polls while qWait spins the event loop and gives up after 10 s. The return value says
        // whether the count was reached.
        while (r.capturedByteCount() < bytes && t.elapsed() < 10000)
            QTest::qWait(10);
        return r.capturedByteCount() >= bytes;
    }

  public:
    // main starts the server and keeps it alive for the whole run, and the test only holds a
    // reference to it.
    explicit TestDesktopAudio(PrivatePulseServer& p) : pulse(p) {}

  private slots:
    void initTestCase() {
        // Writes the tone file once for all tests: a 1 kHz sine lasting one second, with 0.3 s of
        // silence on each side.
        tone = dir.filePath(QStringLiteral("tone.wav"));
        QFile f(tone);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(toneWav(1000.0, 1.0, 0.3));
    }
    void init() {
        fake = std::make_unique<FakePlatform>();
        // The shipped capture: the audio module, loaded at the first use.
        Platform::install<AudioInput>(std::make_shared<ModuleAudioInput>());
    }
    void cleanup() { fake.reset(); }

    // The default input is the source the user chose on the server, wherever
    // Qt lists it (Qt itself offers the first it lists).
    void theServersDefaultSourceIsTheDefaultInput() {
        QString module;
        // Adds a second source fed from the same monitor. pactl prints the new module's index into
        // module, which is used to unload it.
        QCOMPARE(pulse.pactl({QStringLiteral("load-module"), QStringLiteral("module-virtual-source"),
                              QStringLiteral("source_name=second"), QStringLiteral("master=test.monitor")},
                             &module),
                 0);
        // Sets mic back as the default and unloads the added module even if a check fails. trimmed
        // strips the whitespace around the printed index.
        auto restore = qScopeGuard([&] {
            pulse.pactl({QStringLiteral("set-default-source"), QStringLiteral("mic")});
            pulse.pactl({QStringLiteral("unload-module"), module.trimmed()});
        });
        QCOMPARE(pulse.pactl({QStringLiteral("set-default-source"), QStringLiteral("second")}), 0);
        AudioInput& input = Platform::get<AudioInput>();
        const auto listed = [&input] {
            QStringList ids;
            for (const AudioInput::Device& d : input.inputs())
                ids << d.id;
            return ids;
        };
        // The listing can lag behind pactl, so it is polled for up to 10 s. Because "second" is
        // listed after "mic", it is not the default simply by coming first.
        QTRY_COMPARE_WITH_TIMEOUT(listed(), (QStringList{QStringLiteral("mic"), QStringLiteral("second")}),
                                  10000);
        const std::optional<AudioInput::Device> chosen = input.defaultInput();
        QVERIFY(chosen);
        QCOMPARE(chosen->id, QStringLiteral("second"));
    }

    void recordsAToneFromTheVirtualMicrophone() {
        AudioRecorder recorder;
        QSignalSpy changes(&recorder, &AudioRecorder::isRecordingChanged);
        recorder.start();
        QVERIFY(recorder.isRecording());
        // Waiting for the first sample means the capture is running before the tone starts, so its
        // leading silence is recorded.
        QVERIFY(waitForBytes(recorder, 4));
        QProcess* player = pulse.play(tone, QStringLiteral("test"), this);
        QTRY_VERIFY_WITH_TIMEOUT(player->state() == QProcess::NotRunning, 10000);
        // 3200 samples at 16 kHz are 0.2 s, which falls inside the 0.3 s of silence after the
        // tone, so the tone's end has been captured.
        QVERIFY(waitForBytes(recorder, recorder.capturedByteCount() + 3200 * 4)); // the trailing silence
        const QByteArray wav = recorder.stop();
        QVERIFY(!recorder.isRecording());
        QCOMPARE(changes.count(), 2);

        QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 40), quint32(wav.size() - 44));
        // The RIFF size is the whole file less its first 8 bytes.
        QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 4), quint32(wav.size() - 8));
        // The WAV is the capture buffer itself: a second stop hands out the same bytes, not a copy.
        QCOMPARE(recorder.stop().constData(), wav.constData());
        const QList<float> samples = samplesOf(wav);
        // The one-second tone spans about 16,000 samples.
        float peak = 0;
        for (float v : samples)
            peak = std::max(peak, std::abs(v));
        QVERIFY(peak > 0.1f);
        qsizetype first = -1, last = -1;
        for (qsizetype i = 0; i < samples.size(); ++i) {
            // Samples under a quarter of the peak are skipped, so first and last mark the tone's
            // edges. 16000 samples is 1 s at 16 kHz, and a tolerance of 160 allows 1 %.
            if (std::abs(samples[i]) < peak / 4) continue;
            if (first < 0) first = i;
            last = i;
        }
        QVERIFY2(std::abs((last - first) - 16000) < 160, qPrintable(QString::number(last - first)));
        // Skipping 2000 samples (125 ms) after the onset and taking 12000 (0.75 s) keeps the
        // window inside the tone, which ends near first + 16000.
        const QList<float> middle = samples.mid(first + 2000, 12000);
        const double at1k = power(middle, 1000, 16000);
        for (double other : {440.0, 1500.0, 3000.0})
            QVERIFY2(at1k > 100 * power(middle, other, 16000), qPrintable(QString::number(other)));

        const QString log = fake->readLog();
        for (const QString& line :
             {QStringLiteral("AudioRecorder.start()"), QStringLiteral("Native format: 16000.0Hz, 1ch"),
              QStringLiteral("AudioEngine started OK"),
              QStringLiteral("AudioRecorder stopped, pcm bytes: %1").arg(wav.size() - 44)})
            QVERIFY2(log.contains(line), qPrintable(line));

        // The buffer outlives stop(): a second stop returns the same file.
        QCOMPARE(recorder.stop(), wav);
    }

    // A sound of the module's player reaches the default output: the
    // microphone on its monitor hears it, chunk by chunk as captured.
    void soundsPlayThroughTheModule() {
        // Registers the resource bundle named resources before the player is used.
        Q_INIT_RESOURCE(resources);
        AudioInput& input = Platform::get<AudioInput>();
        const std::optional<AudioInput::Device> mic = input.defaultInput();
        QVERIFY(mic);
        // Opens the default input directly, without AudioRecorder, asking for the target format,
        // and the capture must report that format unchanged.
        std::unique_ptr<AudioInput::Capture> capture = input.open(mic->id, AudioRecorder::targetFormat());
        QVERIFY(capture);
        QCOMPARE(capture->format(), AudioRecorder::targetFormat());
        float peak = 0;
        qsizetype bytes = 0;
        QString error;
        QVERIFY2(capture->start(
                     [&](const char* data, qsizetype size) {
                         bytes += size;
                         // Only whole 4-byte floats are read, so a chunk's trailing partial float
                         // is left out of the peak.
                         for (qsizetype at = 0; at + 4 <= size; at += 4) {
                             float v;
                             std::memcpy(&v, data + at, 4);
                             peak = std::max(peak, std::abs(v));
                         }
                     },
                     [](const QString&) {}, &error),
                 qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(bytes > 0, 5000);
        // The monitor is silent before anything plays.
        QVERIFY(peak < 0.01f); // nothing plays yet
        ModuleSoundPlayer sounds;
        sounds.play(QStringLiteral("Glass"));
        QTRY_VERIFY_WITH_TIMEOUT(peak > 0.05f, 10000);
        capture->stop();
    }

    // Ending a recording runs nothing else meanwhile: a hotkey step posted
    // before it (the second press of a quick double tap) runs after it, once
    // the recorder says it has stopped, and the source is gone soon after.
    void stoppingRunsNoOtherStepMeanwhile() {
        AudioRecorder recorder;
        recorder.start();
        QVERIFY(waitForBytes(recorder, 3200));
        // The recorder's capture shows up on the server as one 16 kHz mono float source output.
        QTRY_COMPARE(sourceOutputs(), 1);
        bool stillRecording = true, ran = false;
        // The step is queued to the recorder's event loop, so it runs only when that loop next
        // processes events.
        QMetaObject::invokeMethod(
            &recorder,
            [&] {
                ran = true;
                stillRecording = recorder.isRecording();
            },
            Qt::QueuedConnection);
        // stop must return without processing queued events, so the step has not run yet. It runs
        // inside the QTRY loop and sees the recorder already stopped.
        recorder.stop();
        QVERIFY(!ran);
        QTRY_VERIFY(ran);
        QVERIFY(!stillRecording);
        // The source output can linger briefly after stop returns, so its removal is polled for.
        QTRY_COMPARE(sourceOutputs(), 0);
    }

    void startWhileRecordingLeavesOneCapture() {
        AudioRecorder recorder;
        recorder.start();
        // The second start replaces the first capture instead of adding another.
        recorder.start();
        QVERIFY(recorder.isRecording());
        QTRY_COMPARE(sourceOutputs(), 1);
        recorder.stop();
        QTRY_COMPARE(sourceOutputs(), 0);
    }

    void inputVanishingMidRecordingKeepsWhatWasCaptured() {
        AudioRecorder recorder;
        // The player starts before the recorder, so the recorder hears the tone from its very
        // first bytes.
        QProcess* player = pulse.play(tone, QStringLiteral("test"), this);
        recorder.start();
        // 8000 floats are half a second at 16 kHz, captured before the source is pulled.
        QVERIFY(waitForBytes(recorder, 8000 * 4));
        QString modules;
        pulse.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")}, &modules);
        // Takes the first module-virtual-source line and its first tab-separated field, which is
        // the module index. The result is empty if no such module is loaded.
        const QString id = modules.split(QLatin1Char('\n'))
                               .filter(QStringLiteral("module-virtual-source"))
                               .value(0)
                               .section(QLatin1Char('\t'), 0, 0);
        QVERIFY(!id.isEmpty());
        // Unloading the module removes the recorder's source while it is capturing.
        QCOMPARE(pulse.pactl({QStringLiteral("unload-module"), id}), 0);
        QTest::qWait(200);
        const QByteArray wav = recorder.stop();
        player->kill();
        player->waitForFinished();
        // What was captured before the source went away is still in the WAV, with a matching data
        // size.
        QVERIFY(wav.size() >= 44 + 8000 * 4);
        QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 40), quint32(wav.size() - 44));
        // Reloads the microphone on the test sink's monitor and makes it the default again for the
        // tests that follow.
        QCOMPARE(pulse.pactl({QStringLiteral("load-module"), QStringLiteral("module-virtual-source"),
                              QStringLiteral("source_name=mic"), QStringLiteral("master=test.monitor")}),
                 0);
        pulse.pactl({QStringLiteral("set-default-source"), QStringLiteral("mic")});
    }

    void recordsFromTheChosenMicrophone() {
        // A second microphone that hears a sink of its own, "other".
        QString sinkModule, sourceModule;
        // The null sink "other" feeds mic2 through its monitor, while the default mic hears only
        // the monitor of test.
        QCOMPARE(pulse.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                              QStringLiteral("sink_name=other")},
                             &sinkModule),
                 0);
        QCOMPARE(pulse.pactl({QStringLiteral("load-module"), QStringLiteral("module-virtual-source"),
                              QStringLiteral("source_name=mic2"), QStringLiteral("master=other.monitor")},
                             &sourceModule),
                 0);
        AppSettings& settings = AppSettings::shared();
        auto restore = qScopeGuard([&] {
            settings.setSelectedMicDevice(QString());
            pulse.pactl({QStringLiteral("unload-module"), sourceModule.trimmed()});
            pulse.pactl({QStringLiteral("unload-module"), sinkModule.trimmed()});
        });
        QString id;
        // The lambda runs on each retry until mic2 is listed, for up to 5 s.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const AudioInput::Device& d : Platform::get<AudioInput>().inputs())
                    if (d.id == QLatin1String("mic2")) id = d.id;
                return !id.isEmpty();
            }(),
            5000);

        auto recordTone = [&](const QString& sink) -> QByteArray {
            AudioRecorder recorder;
            recorder.start();
            // Returns an empty array if start failed, so the size check below fails instead of
            // waiting.
            if (!recorder.isRecording()) return QByteArray();
            QProcess* player = pulse.play(tone, sink, this);
            QElapsedTimer t;
            t.start();
            while (player->state() != QProcess::NotRunning && t.elapsed() < 10000)
                QTest::qWait(10);
            // A null sink without a low-latency reader renders in blocks of two seconds.
            waitForBytes(recorder, 16000 * 4 * 3);
            return recorder.stop();
        };
        auto peak = [](const QByteArray& wav) {
            float p = 0;
            for (float v : samplesOf(wav))
                p = std::max(p, std::abs(v));
            return p;
        };

        settings.setSelectedMicDevice(id);
        const QByteArray chosen = recordTone(QStringLiteral("other"));
        QVERIFY(chosen.size() > 44);
        QVERIFY2(peak(chosen) > 0.1f, qPrintable(QString::number(peak(chosen))));
        // Nothing about the chosen microphone is logged when it is present.
        QVERIFY(!fake->readLog().contains(QStringLiteral("chosen microphone")));

        // The default microphone does not hear "other": the choice made the difference.
        settings.setSelectedMicDevice(QString());
        QVERIFY(peak(recordTone(QStringLiteral("other"))) < 0.01f);

        // A microphone that is gone: the default input, said once per start.
        settings.setSelectedMicDevice(QStringLiteral("alsa_input.unplugged"));
        // The unknown id makes the recorder fall back to the default microphone, which hears test,
        // where this tone plays.
        const QByteArray fallback = recordTone(QStringLiteral("test"));
        QVERIFY2(peak(fallback) > 0.1f, qPrintable(QString::number(peak(fallback))));
        // The fallback line appears exactly once, and only the third recording asked for a missing
        // microphone.
        QCOMPARE(fake->readLog().count(QStringLiteral(
                     "AudioRecorder: the chosen microphone is not there; using the default input")),
                 1);
    }
};

int main(int argc, char** argv) {
    // The server must be running before the application and the test object exist. If it fails to
    // start, no test runs and the program exits with 1.
    PrivatePulseServer pulse;
    if (!pulse.startWithMicrophone()) return 1;
    QCoreApplication app(argc, argv);
    TestDesktopAudio test(pulse);
    // A hand-written main, in place of QTEST_MAIN, lets the test object be handed the server.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktop_audio.moc"
