#include "core/AudioRecorder.h"

#include "base/Log.h"
#include "core/AppSettings.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QMediaDevices>
#include <QtEndian>

#include <cstring>

namespace {

QString describe(QAudio::Error error) {
    switch (error) {
    case QAudio::NoError:
        return QStringLiteral("no error");
    case QAudio::OpenError:
        return QStringLiteral("the input device could not be opened");
    case QAudio::IOError:
        return QStringLiteral("reading from the input device failed");
    case QAudio::UnderrunError:
        return QStringLiteral("the input device delivered no data");
    case QAudio::FatalError:
        return QStringLiteral("the audio system failed");
    }
    return QStringLiteral("unknown error");
}

template <class T> void put(char*& p, T v) {
    qToLittleEndian(v, p);
    p += sizeof(T);
}

void putTag(char*& p, const char (&tag)[5]) {
    std::memcpy(p, tag, 4);
    p += 4;
}

void writeWAVHeader(char* p, quint32 dataSize, double sampleRate) {
    const auto rate = static_cast<quint32>(sampleRate);
    putTag(p, "RIFF");
    put<quint32>(p, dataSize + 36);
    putTag(p, "WAVE");
    putTag(p, "fmt ");
    put<quint32>(p, 16);
    put<quint16>(p, 3);
    put<quint16>(p, 1);
    put<quint32>(p, rate);
    put<quint32>(p, rate * 4);
    put<quint16>(p, 4);
    put<quint16>(p, 32);
    putTag(p, "data");
    put<quint32>(p, dataSize);
}

constexpr qsizetype frontRoom = AudioRecorder::wavHeaderSize;

} // namespace

AudioRecorder::AudioRecorder(QObject* parent)
    : QObject(parent), converter_(AudioFormatConverter::make(targetFormat(), targetSampleRate)) {}

QAudioFormat AudioRecorder::targetFormat() {
    QAudioFormat target;
    target.setSampleRate(static_cast<int>(targetSampleRate));
    target.setChannelCount(1);
    target.setSampleFormat(QAudioFormat::Float);
    return target;
}

AudioRecorder::~AudioRecorder() {
    endCapture();
}

void AudioRecorder::start() {
    Log::write(QStringLiteral("AudioRecorder.start()"));
    // A start while capturing replaces the running capture instead of leaving it open.
    endCapture();
    audioData_ = QByteArray(frontRoom, Qt::Uninitialized);
    capturedBytes_ = 0;
    headerWritten_ = false;
    converter_.reset();

    const QAudioDevice device = chooseInput(AppSettings::shared().selectedMicDevice());
    if (device.isNull()) {
        Log::write(QStringLiteral("AudioEngine start FAILED: no input device"));
        setRecording(false);
        return;
    }
    const QAudioFormat target = targetFormat();
    const QAudioFormat format = device.isFormatSupported(target) ? target : device.preferredFormat();
    Log::write(QStringLiteral("Native format: %1Hz, %2ch")
                   .arg(QString::number(double(format.sampleRate()), 'f', 1))
                   .arg(format.channelCount()));
    converter_ = AudioFormatConverter::make(format, targetSampleRate);
    if (!converter_) {
        Log::write(QStringLiteral("Failed to create audio converter"));
        setRecording(false);
        return;
    }

    auto source = std::make_unique<QAudioSource>(device, format);
    // Small periods, so the first words reach the buffer at once.
    source->setBufferSize(format.bytesForDuration(10000));
    QIODevice* input = source->start();
    if (!input || source->error() != QAudio::NoError) {
        Log::write(QStringLiteral("AudioEngine start FAILED: ") + describe(source->error()));
        setRecording(false);
        return;
    }
    source_ = std::move(source);
    input_ = input;
    endLogged_ = false;
    connect(input_, &QIODevice::readyRead, this, &AudioRecorder::readAvailable);
    connect(source_.get(), &QAudioSource::stateChanged, this, [this](QAudio::State state) {
        // The device went away or failed: keep what was captured, stop() still returns it.
        if (state == QAudio::StoppedState && source_ && source_->error() != QAudio::NoError && !endLogged_) {
            endLogged_ = true;
            Log::write(QStringLiteral("AudioRecorder: capture ended: ") + describe(source_->error()));
        }
    });
    setRecording(true);
    Log::write(QStringLiteral("AudioEngine started OK"));
}

QAudioDevice AudioRecorder::chooseInput(const QString& selectedId) {
    if (!selectedId.isEmpty()) {
        for (const QAudioDevice& input : QMediaDevices::audioInputs())
            if (QString::fromUtf8(input.id()) == selectedId) return input;
        Log::write(
            QStringLiteral("AudioRecorder: the chosen microphone is not there; using the default input"));
    }
    return QMediaDevices::defaultAudioInput();
}

void AudioRecorder::readAvailable() {
    if (!input_) return;
    const QByteArray chunk = input_->readAll();
    if (!chunk.isEmpty()) receive(chunk.constData(), chunk.size());
}

void AudioRecorder::receive(const char* data, qsizetype size) {
    if (converter_) converter_->convert(data, size, audioData_);
    capturedBytes_ = audioData_.size() - frontRoom;
}

void AudioRecorder::endCapture() {
    if (!source_) return;
    readAvailable();
    disconnect(source_.get(), nullptr, this, nullptr);
    if (input_) disconnect(input_, nullptr, this, nullptr);
    source_->stop();
    input_ = nullptr;
    source_.reset();
}

QByteArray AudioRecorder::stop() {
    endCapture();
    setRecording(false);
    if (audioData_.size() < frontRoom) audioData_ = QByteArray(frontRoom, Qt::Uninitialized); // never started
    capturedBytes_ = audioData_.size() - frontRoom;
    Log::write(QStringLiteral("AudioRecorder stopped, pcm bytes: %1").arg(capturedBytes_));
    // Once written, the header stays: writing it again would copy the buffer
    // the last WAV handed out still shares.
    if (!headerWritten_) {
        writeWAVHeader(audioData_.data(), static_cast<quint32>(capturedBytes_), targetSampleRate);
        headerWritten_ = true;
    }
    return audioData_;
}

void AudioRecorder::setRecording(bool on) {
    if (isRecording_ == on) return;
    isRecording_ = on;
    emit isRecordingChanged(on);
}

QByteArray AudioRecorder::createWAV(const QByteArray& samples, double sampleRate) {
    QByteArray wav(wavHeaderSize + samples.size(), Qt::Uninitialized);
    writeWAVHeader(wav.data(), static_cast<quint32>(samples.size()), sampleRate);
    std::memcpy(wav.data() + wavHeaderSize, samples.constData(), static_cast<size_t>(samples.size()));
    return wav;
}
