/*
 * Covers AudioRecorder, which captures from the platform's audio input, converts what arrives to
 * 16 kHz mono float through AudioFormatConverter, and hands the samples out at stop behind a
 * 44-byte WAV header. A FakeAudioInput drives the tests: deliver pushes bytes into the running
 * capture, heldBack holds bytes that are given over only when the capture stops, fail reports a
 * device error, and the fake's log records each step. Helpers build test audio in any sample type
 * and read header fields back. stop works without a prior start and can be called twice.
 */
#include "FakePlatform.h"
#include "core/AppSettings.h"
#include "core/AudioFormatConverter.h"
#include "core/AudioRecorder.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <cmath>

namespace {

// Reads a little-endian field at a byte offset with no bounds check, so the caller must keep the
// field inside the array.
quint32 u32(const QByteArray& b, int at) {
    return qFromLittleEndian<quint32>(b.constData() + at);
}
quint16 u16(const QByteArray& b, int at) {
    return qFromLittleEndian<quint16>(b.constData() + at);
}

using Sample = AudioFormat::SampleType;

AudioFormat format(int rate, int channels, Sample sample) {
    return {rate, channels, sample};
}

// A sine of the given frequency in any of the formats, the same on every channel.
QByteArray sine(const AudioFormat& f, int frames, double hz, double amplitude = 0.5) {
    QByteArray out;
    for (int i = 0; i < frames; ++i) {
        // i counts frames, so the phase depends only on the sample rate, and every channel of a
        // frame gets the same value.
        const double v = amplitude * std::sin(2 * M_PI * hz * i / f.sampleRate);
        for (int c = 0; c < f.channelCount; ++c) {
            switch (f.sampleType) {
            case Sample::UInt8:
                // Unsigned 8-bit centres silence at 128, so a value of 0.0 becomes 128.
                out.append(char(quint8(std::lround(v * 127 + 128))));
                break;
            case Sample::Int16: {
                const auto s = qint16(std::lround(v * 32767));
                out.append(reinterpret_cast<const char*>(&s), 2);
                break;
            }
            case Sample::Int32: {
                const auto s = qint32(std::llround(v * 2147483647.0));
                out.append(reinterpret_cast<const char*>(&s), 4);
                break;
            }
            // Every other sample type, Float included, is written as a 4-byte float.
            default: {
                const float s = float(v);
                out.append(reinterpret_cast<const char*>(&s), 4);
            }
            }
        }
    }
    return out;
}

QList<float> floats(const QByteArray& b) {
    // The integer division drops any trailing bytes that do not make a whole float.
    QList<float> out(b.size() / 4);
    std::memcpy(out.data(), b.constData(), size_t(out.size()) * 4);
    return out;
}

} // namespace

// Lets QTest columns and QFETCH carry an optional format.
Q_DECLARE_METATYPE(std::optional<AudioFormat>)

class TestAudioRecorder : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;

  private slots:
    void init() { fake = std::make_unique<FakePlatform>(); }
    void cleanup() { fake.reset(); }

    void wavLayout_data() {
        QTest::addColumn<int>("sampleBytes");
        QTest::newRow("empty") << 0;
        QTest::newRow("one sample") << 4;
        QTest::newRow("one second") << 64000;
    }

    void wavLayout() {
        QFETCH(int, sampleBytes);
        QByteArray samples(sampleBytes, Qt::Uninitialized);
        for (int i = 0; i < sampleBytes; ++i)
            samples[i] = char(i * 7);
        const QByteArray wav = AudioRecorder::createWAV(samples, 16000.0);
        // The 44 header bytes are 12 for the RIFF/WAVE preamble, 24 for the fmt chunk and 8 for
        // the data chunk header.
        QCOMPARE(wav.size(), 44 + sampleBytes);
        QCOMPARE(wav.left(4), QByteArray("RIFF"));
        // The RIFF size counts everything after its own 8 bytes: 36 header bytes plus the samples,
        // for example 64036 for one second.
        QCOMPARE(u32(wav, 4), quint32(sampleBytes + 36));
        QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
        QCOMPARE(u32(wav, 16), 16u);
        // In WAV, format tag 3 means IEEE float. With one channel, the byte rate is 16000 × 4 =
        // 64000 and the block align is 4 for 32-bit samples.
        QCOMPARE(u16(wav, 20), 3);
        QCOMPARE(u16(wav, 22), 1);
        QCOMPARE(u32(wav, 24), 16000u);
        QCOMPARE(u32(wav, 28), 64000u);
        QCOMPARE(u16(wav, 32), 4);
        QCOMPARE(u16(wav, 34), 32);
        QCOMPARE(wav.mid(36, 4), QByteArray("data"));
        QCOMPARE(u32(wav, 40), quint32(sampleBytes));
        QCOMPARE(wav.mid(44), samples);
    }

    void wavRateIsTruncated() {
        const QByteArray wav = AudioRecorder::createWAV({}, 22050.9);
        // The fractional rate is truncated before it is written, and the byte rate follows from
        // the truncated value: 22050 × 4 = 88200.
        QCOMPARE(u32(wav, 24), 22050u);
        QCOMPARE(u32(wav, 28), 88200u);
        QCOMPARE(u16(wav, 32), 4); // fixed, not derived from the rate
    }

    void stopWithoutStartGivesAnEmptyWav() {
        AudioRecorder recorder;
        const QByteArray wav = recorder.stop();
        // With nothing captured, stop still returns a full header whose sizes say there is no
        // data.
        QCOMPARE(wav.size(), 44);
        QCOMPARE(u32(wav, 4), 36u);
        QCOMPARE(u32(wav, 40), 0u);
        QVERIFY(!recorder.isRecording());
        QVERIFY(fake->readLog().contains(QStringLiteral("AudioRecorder stopped, pcm bytes: 0")));
    }

    void chunksEndingInsideASampleLoseNothing_data() {
        QTest::addColumn<QList<int>>("chunks"); // bytes per chunk, as the device hands them over
        QTest::newRow("whole samples") << QList<int>{8, 4, 12};
        // This row's running totals of 6, 9, 10, 17 and 22 bytes each fall inside a 4-byte sample,
        // so the recorder must keep partial bytes until the next chunk completes them.
        QTest::newRow("split inside samples") << QList<int>{6, 3, 1, 7, 5, 2};
        QTest::newRow("byte by byte") << QList<int>(24, 1);
    }
    void chunksEndingInsideASampleLoseNothing() {
        QFETCH(QList<int>, chunks);
        QByteArray samples;
        for (float v : {0.25f, -0.5f, 0.75f, -1.0f, 0.125f, 0.0625f})
            samples.append(reinterpret_cast<const char*>(&v), sizeof v);
        AudioRecorder recorder; // the capture format is the target one: 16 kHz mono float
        qsizetype at = 0;
        for (int n : chunks) {
            // receive is called directly, without start, so the bytes reach the recorder with no
            // device involved.
            recorder.receive(samples.constData() + at, n);
            at += n;
        }
        QCOMPARE(at, samples.size());
        QCOMPARE(recorder.stop().mid(44), samples);
    }

    // The capture road over the platform's input: the format asked for or the
    // device's own, the log lines in order, the last bytes handed over at stop.
    void capturesThroughTheInput_data() {
        QTest::addColumn<std::optional<AudioFormat>>("own"); // none: the device takes 16 kHz mono float
        QTest::addColumn<QString>("native");
        // The log prints the native rate with one decimal place.
        QTest::newRow("target format") << std::optional<AudioFormat>() << QStringLiteral("16000.0Hz, 1ch");
        QTest::newRow("device's own: 48 kHz stereo int16")
            << std::optional<AudioFormat>(format(48000, 2, Sample::Int16))
            << QStringLiteral("48000.0Hz, 2ch");
    }
    void capturesThroughTheInput() {
        QFETCH(std::optional<AudioFormat>, own);
        QFETCH(QString, native);
        FakeAudioInput& input = *fake->audioInput;
        input.ownFormat = own;
        const AudioFormat captured = own.value_or(AudioRecorder::targetFormat());
        // rate / 10 frames gives 1600 frames for the target format and 4800 for 48 kHz stereo.
        const QByteArray tone = sine(captured, captured.sampleRate / 10, 440.0); // 100 ms
        // The device still holds the last bytes, cut inside a frame, when the capture is stopped.
        const qsizetype cut = tone.size() - captured.bytesPerFrame() * 3 - 1;
        // The delivered part stops three bytes into a frame. For the target format, cut = 6400 −
        // 12 − 1 = 6387 = 1596 × 4 + 3, leaving 13 bytes for stop to collect.
        input.heldBack = tone.mid(cut);

        AudioRecorder recorder;
        QSignalSpy changes(&recorder, &AudioRecorder::isRecordingChanged);
        recorder.start();
        QVERIFY(recorder.isRecording());
        // The fake records each device id it opens. With no microphone chosen, it opens its
        // default, "fake-mic".
        QCOMPARE(input.opened, QStringList{QStringLiteral("fake-mic")});
        input.deliver(tone.left(cut));
        const QByteArray wav = recorder.stop();
        QVERIFY(!input.capturing());
        // There is one change for start and one for stop.
        QCOMPARE(changes.count(), 2);

        QCOMPARE(u32(wav, 40), quint32(wav.size() - 44));
        // 100 ms at 16 kHz is 1600 floats whatever rate was captured, and resampling may gain or
        // lose one.
        QVERIFY2(std::abs((wav.size() - 44) / 4 - 1600) <= 1, qPrintable(QString::number(wav.size())));
        // The bytes come out unchanged only when the capture is already in the target format, so
        // only then are they compared exactly.
        if (!own) QCOMPARE(wav.mid(44), tone);
        // The file is the capture buffer: a second stop hands out the same bytes.
        QCOMPARE(recorder.stop().constData(), wav.constData());
        // The stop line appears twice because each stop logs, including the second.
        const QStringList expected{
            QStringLiteral("AudioRecorder.start()"), QStringLiteral("Native format: ") + native,
            QStringLiteral("AudioEngine started OK"),
            QStringLiteral("AudioRecorder stopped, pcm bytes: %1").arg(wav.size() - 44),
            QStringLiteral("AudioRecorder stopped, pcm bytes: %1").arg(wav.size() - 44)};
        QCOMPARE(fake->logMessages(), expected);
    }

    void failedStartsRecordNothing_data() {
        QTest::addColumn<bool>("noDevice");
        QTest::addColumn<QString>("startError");
        QTest::addColumn<bool>("unreadable");
        QTest::addColumn<QStringList>("log");
        const QString begin = QStringLiteral("AudioRecorder.start()");
        // Each row fails start at a different step (no device, the device refusing to open, a
        // sample type the converter cannot read), and the log ends at the failing step.
        QTest::newRow("no input") << true << QString() << false
                                  << QStringList{begin,
                                                 QStringLiteral("AudioEngine start FAILED: no input device")};
        QTest::newRow("device refuses to open")
            << false << QStringLiteral("the input device could not be opened") << false
            << QStringList{begin, QStringLiteral("Native format: 16000.0Hz, 1ch"),
                           QStringLiteral("AudioEngine start FAILED: the input device could not be opened")};
        QTest::newRow("unreadable format")
            << false << QString() << true
            << QStringList{begin, QStringLiteral("Native format: 44100.0Hz, 2ch"),
                           QStringLiteral("Failed to create audio converter")};
    }
    void failedStartsRecordNothing() {
        QFETCH(bool, noDevice);
        QFETCH(QString, startError);
        QFETCH(bool, unreadable);
        QFETCH(QStringList, log);
        FakeAudioInput& input = *fake->audioInput;
        // This comma expression clears the device list and drops the default device, both only
        // when noDevice is set.
        if (noDevice) input.devices.clear(), input.defaultDevice.reset();
        input.startError = startError;
        if (unreadable) input.ownFormat = format(44100, 2, Sample::Unknown);

        AudioRecorder recorder;
        QSignalSpy changes(&recorder, &AudioRecorder::isRecordingChanged);
        recorder.start();
        QVERIFY(!recorder.isRecording());
        QVERIFY(!input.capturing());
        // A failed start never signals a change, and stop still hands out an empty 44-byte WAV.
        QCOMPARE(changes.count(), 0);
        QCOMPARE(fake->logMessages(), log);
        QCOMPARE(recorder.stop().size(), 44);
    }

    void chosenMicrophone_data() {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<bool>("fallbackLogged");
        QTest::newRow("none chosen") << QString() << QStringLiteral("fake-mic") << false;
        QTest::newRow("chosen and present")
            << QStringLiteral("usb-mic") << QStringLiteral("usb-mic") << false;
        QTest::newRow("chosen but gone") << QStringLiteral("unplugged") << QStringLiteral("fake-mic") << true;
    }
    void chosenMicrophone() {
        QFETCH(QString, selected);
        QFETCH(QString, opened);
        QFETCH(bool, fallbackLogged);
        // Adds a second device beside the fake's default, so that opening a present choice can be
        // told apart from the fallback.
        fake->audioInput->devices.append({QStringLiteral("usb-mic"), QStringLiteral("USB Microphone")});
        AppSettings::shared().setSelectedMicDevice(selected);
        // Clears the shared setting when the test ends, so later tests see no chosen microphone.
        auto restore = qScopeGuard([] { AppSettings::shared().setSelectedMicDevice(QString()); });
        AudioRecorder recorder;
        recorder.start();
        QVERIFY(recorder.isRecording());
        QCOMPARE(fake->audioInput->opened, QStringList{opened});
        QCOMPARE(fake->readLog().count(QStringLiteral(
                     "AudioRecorder: the chosen microphone is not there; using the default input")),
                 fallbackLogged ? 1 : 0);
    }

    void deviceFailingMidwayKeepsWhatWasCaptured() {
        AudioRecorder recorder;
        recorder.start();
        const QByteArray samples(400, '\x11');
        fake->audioInput->deliver(samples);
        fake->audioInput->fail(QStringLiteral("the input device delivered no data"));
        // The second failure report must not log again: the test expects exactly one ending line.
        fake->audioInput->fail(QStringLiteral("the input device delivered no data"));
        // Bytes delivered before the failure still reach the WAV.
        QCOMPARE(recorder.stop().mid(44), samples);
        QCOMPARE(fake->readLog().count(
                     QStringLiteral("AudioRecorder: capture ended: the input device delivered no data")),
                 1);
    }

    void startWhileCapturingEndsTheFirstCapture() {
        FakeAudioInput& input = *fake->audioInput;
        AudioRecorder recorder;
        recorder.start();
        input.deliver(QByteArray(40, '\x22'));
        input.heldBack = QByteArray(8, '\x33'); // goes to the first capture, then dropped with it
        // The second start ends the first capture and clears its buffer. capturedByteCount reads
        // 0, and only the later 12 bytes reach the WAV.
        recorder.start();
        QVERIFY(recorder.isRecording());
        QVERIFY(input.capturing());
        QCOMPARE(recorder.capturedByteCount(), 0);
        input.deliver(QByteArray(12, '\x44'));
        QCOMPARE(recorder.stop().mid(44), QByteArray(12, '\x44'));
    }

    void outputCapacity() {
        // The count is scaled by the target rate over the source rate and rounded down. 4096 ×
        // 16000 / 48000 = 1365.3 gives 1365, 4096 × 16000 / 44100 = 1486.1 gives 1486, and equal
        // rates leave 4096.
        QCOMPARE(AudioFormatConverter::outputCapacity(4096, 48000, 16000), 1365u);
        QCOMPARE(AudioFormatConverter::outputCapacity(4096, 44100, 16000), 1486u);
        QCOMPARE(AudioFormatConverter::outputCapacity(4096, 16000, 16000), 4096u);
    }

    void unreadableFormatsAreRefused() {
        // A default format, a zero rate and an unknown sample type each make make return no
        // converter.
        QVERIFY(!AudioFormatConverter::make(AudioFormat(), 16000));
        QVERIFY(!AudioFormatConverter::make(format(0, 1, Sample::Int16), 16000));
        QVERIFY(!AudioFormatConverter::make(format(16000, 1, Sample::Unknown), 16000));
    }

    void convertsToMonoFloatAtTheTargetRate_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        // The sample type travels as an int and is cast back to Sample when the format is built.
        QTest::addColumn<int>("sample");
        QTest::addColumn<int>("chunk"); // bytes per buffer handed in, not always whole frames
        QTest::newRow("48 kHz stereo int16") << 48000 << 2 << int(Sample::Int16) << 4096 * 4;
        // 1001 bytes is 250 mono floats plus one byte, and 24005 is 1000 six-channel int32 frames
        // plus five bytes, so frames arrive split across calls. The last row hands in one 8-byte
        // stereo-float frame per call.
        QTest::newRow("44.1 kHz mono float, odd chunks") << 44100 << 1 << int(Sample::Float) << 1001;
        QTest::newRow("8 kHz mono uint8 (upsampled)") << 8000 << 1 << int(Sample::UInt8) << 333;
        QTest::newRow("96 kHz 6 ch int32") << 96000 << 6 << int(Sample::Int32) << 24 * 1000 + 5;
        QTest::newRow("16 kHz stereo float") << 16000 << 2 << int(Sample::Float) << 8;
    }

    void convertsToMonoFloatAtTheTargetRate() {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, sample);
        QFETCH(int, chunk);
        const AudioFormat f = format(rate, channels, Sample(sample));
        auto converter = AudioFormatConverter::make(f, 16000);
        QVERIFY(converter);
        // rate frames make one second at any rate, so about 16000 floats are expected out.
        const QByteArray input = sine(f, rate, 440.0); // one second
        QByteArray out;
        for (qsizetype at = 0; at < input.size(); at += chunk)
            converter->convert(input.constData() + at, std::min<qsizetype>(chunk, input.size() - at), out);

        const QList<float> got = floats(out);
        QVERIFY2(std::abs(got.size() - 16000) <= 2, qPrintable(QString::number(got.size())));
        // The same sine at 16 kHz, within the error of linear interpolation and 8-bit samples.
        double worst = 0;
        for (int i = 0; i < got.size(); ++i)
            worst = std::max(worst, std::abs(got[i] - 0.5 * std::sin(2 * M_PI * 440.0 * i / 16000.0)));
        QVERIFY2(worst < 0.02, qPrintable(QString::number(worst)));
    }
};

QTEST_MAIN(TestAudioRecorder)
#include "tst_audiorecorder.moc"
