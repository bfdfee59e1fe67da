/*
 * Drives one capture from the platform input into a byte buffer that begins with 44 bytes of room
 * for the WAV header. start() picks the device and opens it in the target format. It then builds a
 * converter from the format the device reports, and receive() feeds each delivered chunk through
 * that converter into audioData_. stop() ends the capture, writes the header into the reserved
 * room and returns that buffer as the WAV.
 */
#include "core/AudioRecorder.h"

#include "base/Log.h"
#include "core/AppSettings.h"
#include "platform/Platform.h"

#include <QtEndian>

#include <cstring>

namespace {

// Writes v little-endian, as WAV requires, and moves p past it.
template <class T> void put(char*& p, T v) {
    qToLittleEndian(v, p);
    p += sizeof(T);
}

// Copies the tag's four characters without the literal's terminating NUL.
void putTag(char*& p, const char (&tag)[5]) {
    std::memcpy(p, tag, 4);
    p += 4;
}

void writeWAVHeader(char* p, quint32 dataSize, double sampleRate) {
    const auto rate = static_cast<quint32>(sampleRate);
    putTag(p, "RIFF");
    // The RIFF size counts everything after this field: the 44-byte header less the 8 bytes of
    // "RIFF" and this size, plus the data.
    put<quint32>(p, dataSize + 36);
    putTag(p, "WAVE");
    putTag(p, "fmt ");
    put<quint32>(p, 16);
    put<quint16>(p, 3);
    put<quint16>(p, 1);
    put<quint32>(p, rate);
    // Byte rate and block align for one 4-byte channel: 16000 Hz gives 64000 bytes per second.
    put<quint32>(p, rate * 4);
    put<quint16>(p, 4);
    put<quint16>(p, 32);
    putTag(p, "data");
    put<quint32>(p, dataSize);
}

constexpr qsizetype frontRoom = AudioRecorder::wavHeaderSize;

} // namespace

// The first converter is the one for the target format, which passes its input straight through.
AudioRecorder::AudioRecorder(QObject* parent)
    : QObject(parent), converter_(AudioFormatConverter::make(targetFormat(), targetSampleRate)) {}

AudioFormat AudioRecorder::targetFormat() {
    return {static_cast<int>(targetSampleRate), 1, AudioFormat::SampleType::Float};
}

AudioRecorder::~AudioRecorder() {
    endCapture();
}

void AudioRecorder::start() {
    Log::write(QStringLiteral("AudioRecorder.start()"));
    // A start while capturing replaces the running capture instead of leaving it open.
    endCapture();
    // A new buffer, so a WAV handed out by an earlier stop() keeps its own bytes.
    audioData_ = QByteArray(frontRoom, Qt::Uninitialized);
    capturedBytes_ = 0;
    headerWritten_ = false;
    // Cleared until the capture format is known; after a failed start, receive() appends nothing.
    converter_.reset();

    const std::optional<AudioInput::Device> device = chooseInput(AppSettings::shared().selectedMicDevice());
    std::unique_ptr<AudioInput::Capture> capture =
        device ? Platform::get<AudioInput>().open(device->id, targetFormat()) : nullptr;
    // No device or no capture: the input's own reason is logged, or "no input device" when it
    // gives none.
    if (!capture) {
        const QString why = Platform::get<AudioInput>().unavailableReason();
        Log::write(QStringLiteral("AudioEngine start FAILED: ") +
                   (why.isEmpty() ? QStringLiteral("no input device") : why));
        setRecording(false);
        return;
    }
    const AudioFormat format = capture->format();
    Log::write(QStringLiteral("Native format: %1Hz, %2ch")
                   .arg(QString::number(double(format.sampleRate), 'f', 1))
                   .arg(format.channelCount));
    // The device may deliver another rate, channel count or sample type than the one asked for, so
    // the converter is built from what it reports.
    converter_ = AudioFormatConverter::make(format, targetSampleRate);
    if (!converter_) {
        Log::write(QStringLiteral("Failed to create audio converter"));
        setRecording(false);
        return;
    }

    // Reset for each capture, so the end reason is logged at most once per capture.
    endLogged_ = false;
    QString error;
    const bool started =
        capture->start([this](const char* data, qsizetype size) { receive(data, size); },
                       [this](const QString& reason) {
                           // The device went away or failed: keep what was
                           // captured, stop() still returns it.
                           if (endLogged_) return;
                           endLogged_ = true;
                           Log::write(QStringLiteral("AudioRecorder: capture ended: ") + reason);
                       },
                       &error);
    if (!started) {
        Log::write(QStringLiteral("AudioEngine start FAILED: ") + error);
        setRecording(false);
        return;
    }
    // Kept only after a successful start. endCapture() stops it, also from the destructor, and
    // after that no more chunks arrive.
    capture_ = std::move(capture);
    setRecording(true);
    Log::write(QStringLiteral("AudioEngine started OK"));
}

std::optional<AudioInput::Device> AudioRecorder::chooseInput(const QString& selectedId) {
    AudioInput& input = Platform::get<AudioInput>();
    // An empty id goes straight to the default input without a log line.
    if (!selectedId.isEmpty()) {
        for (const AudioInput::Device& device : input.inputs())
            if (device.id == selectedId) return device;
        Log::write(
            QStringLiteral("AudioRecorder: the chosen microphone is not there; using the default input"));
    }
    return input.defaultInput();
}

void AudioRecorder::receive(const char* data, qsizetype size) {
    if (converter_) converter_->convert(data, size, audioData_);
    // Recomputed from the buffer, so bytes still held as a partial frame in the converter are not
    // counted.
    capturedBytes_ = audioData_.size() - frontRoom;
}

void AudioRecorder::endCapture() {
    if (!capture_) return;
    // What the device holds still comes in, then nothing more.
    capture_->stop();
    capture_.reset();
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
        // The size is cast to 32 bits, the width of the WAV size fields.
        writeWAVHeader(audioData_.data(), static_cast<quint32>(capturedBytes_), targetSampleRate);
        headerWritten_ = true;
    }
    // Returns the capture buffer itself. QByteArray shares it implicitly, and the next start()
    // replaces it rather than changing it.
    return audioData_;
}

void AudioRecorder::setRecording(bool on) {
    // Emits only on a change, so repeated failed starts or stops send no signal.
    if (isRecording_ == on) return;
    isRecording_ = on;
    emit isRecordingChanged(on);
}

QByteArray AudioRecorder::createWAV(const QByteArray& samples, double sampleRate) {
    // Unlike stop(), this builds a separate buffer and copies the samples in after the header.
    QByteArray wav(wavHeaderSize + samples.size(), Qt::Uninitialized);
    writeWAVHeader(wav.data(), static_cast<quint32>(samples.size()), sampleRate);
    std::memcpy(wav.data() + wavHeaderSize, samples.constData(), static_cast<size_t>(samples.size()));
    return wav;
}
