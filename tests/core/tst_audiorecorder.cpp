#include "FakePlatform.h"
#include "core/AudioFormatConverter.h"
#include "core/AudioRecorder.h"

#include <QTest>
#include <QtEndian>

#include <cmath>

namespace {

quint32 u32(const QByteArray& b, int at) {
    return qFromLittleEndian<quint32>(b.constData() + at);
}
quint16 u16(const QByteArray& b, int at) {
    return qFromLittleEndian<quint16>(b.constData() + at);
}

QAudioFormat format(int rate, int channels, QAudioFormat::SampleFormat sample) {
    QAudioFormat f;
    f.setSampleRate(rate);
    f.setChannelCount(channels);
    f.setSampleFormat(sample);
    return f;
}

// A sine of the given frequency in any of the formats, the same on every channel.
QByteArray sine(const QAudioFormat& f, int frames, double hz, double amplitude = 0.5) {
    QByteArray out;
    for (int i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2 * M_PI * hz * i / f.sampleRate());
        for (int c = 0; c < f.channelCount(); ++c) {
            switch (f.sampleFormat()) {
            case QAudioFormat::UInt8:
                out.append(char(quint8(std::lround(v * 127 + 128))));
                break;
            case QAudioFormat::Int16: {
                const auto s = qint16(std::lround(v * 32767));
                out.append(reinterpret_cast<const char*>(&s), 2);
                break;
            }
            case QAudioFormat::Int32: {
                const auto s = qint32(std::llround(v * 2147483647.0));
                out.append(reinterpret_cast<const char*>(&s), 4);
                break;
            }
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
    QList<float> out(b.size() / 4);
    std::memcpy(out.data(), b.constData(), size_t(out.size()) * 4);
    return out;
}

} // namespace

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
        QCOMPARE(wav.size(), 44 + sampleBytes);
        QCOMPARE(wav.left(4), QByteArray("RIFF"));
        QCOMPARE(u32(wav, 4), quint32(sampleBytes + 36));
        QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
        QCOMPARE(u32(wav, 16), 16u);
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
        QCOMPARE(u32(wav, 24), 22050u);
        QCOMPARE(u32(wav, 28), 88200u);
        QCOMPARE(u16(wav, 32), 4); // fixed, not derived from the rate
    }

    void stopWithoutStartGivesAnEmptyWav() {
        AudioRecorder recorder;
        const QByteArray wav = recorder.stop();
        QCOMPARE(wav.size(), 44);
        QCOMPARE(u32(wav, 4), 36u);
        QCOMPARE(u32(wav, 40), 0u);
        QVERIFY(!recorder.isRecording());
        QVERIFY(fake->readLog().contains(QStringLiteral("AudioRecorder stopped, pcm bytes: 0")));
    }

    void chunksEndingInsideASampleLoseNothing_data() {
        QTest::addColumn<QList<int>>("chunks"); // bytes per chunk, as the device hands them over
        QTest::newRow("whole samples") << QList<int>{8, 4, 12};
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
            recorder.receive(samples.constData() + at, n);
            at += n;
        }
        QCOMPARE(at, samples.size());
        QCOMPARE(recorder.stop().mid(44), samples);
    }

    void outputCapacity() {
        QCOMPARE(AudioFormatConverter::outputCapacity(4096, 48000, 16000), 1365u);
        QCOMPARE(AudioFormatConverter::outputCapacity(4096, 44100, 16000), 1486u);
        QCOMPARE(AudioFormatConverter::outputCapacity(4096, 16000, 16000), 4096u);
    }

    void unreadableFormatsAreRefused() {
        QVERIFY(!AudioFormatConverter::make(QAudioFormat(), 16000));
        QVERIFY(!AudioFormatConverter::make(format(0, 1, QAudioFormat::Int16), 16000));
    }

    void convertsToMonoFloatAtTheTargetRate_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("sample");
        QTest::addColumn<int>("chunk"); // bytes per buffer handed in, not always whole frames
        QTest::newRow("48 kHz stereo int16") << 48000 << 2 << int(QAudioFormat::Int16) << 4096 * 4;
        QTest::newRow("44.1 kHz mono float, odd chunks") << 44100 << 1 << int(QAudioFormat::Float) << 1001;
        QTest::newRow("8 kHz mono uint8 (upsampled)") << 8000 << 1 << int(QAudioFormat::UInt8) << 333;
        QTest::newRow("96 kHz 6 ch int32") << 96000 << 6 << int(QAudioFormat::Int32) << 24 * 1000 + 5;
        QTest::newRow("16 kHz stereo float") << 16000 << 2 << int(QAudioFormat::Float) << 8;
    }

    void convertsToMonoFloatAtTheTargetRate() {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, sample);
        QFETCH(int, chunk);
        const QAudioFormat f = format(rate, channels, QAudioFormat::SampleFormat(sample));
        auto converter = AudioFormatConverter::make(f, 16000);
        QVERIFY(converter);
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
