/*
 * Runs one QAudioSource capture at a time and hands each block of bytes to the caller's chunk
 * callback as readyRead reports it. start builds the source and connects readyRead and
 * stateChanged. stop reads what is left and then ends. end disconnects, drops the callbacks and
 * hands the source to deleteLater. A failure after start reaches the ended callback once. The
 * static converters map sample formats between Qt's type and AudioFormat.
 */
#include "platform/linux/audio/QtAudioCapture.h"

#include <QAudioSource>

namespace {

// Gives the text that start's error string and the ended callback carry.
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

} // namespace

QtAudioCapture::QtAudioCapture(const QAudioDevice& device, const QAudioFormat& format)
    : device_(device), format_(format) {}

QtAudioCapture::~QtAudioCapture() {
    // Ends a running capture without reading what is still buffered; stop reads that first.
    end();
}

AudioFormat QtAudioCapture::fromQt(const QAudioFormat& format) {
    AudioFormat out;
    out.sampleRate = format.sampleRate();
    out.channelCount = format.channelCount();
    switch (format.sampleFormat()) {
    case QAudioFormat::UInt8:
        out.sampleType = AudioFormat::SampleType::UInt8;
        break;
    case QAudioFormat::Int16:
        out.sampleType = AudioFormat::SampleType::Int16;
        break;
    case QAudioFormat::Int32:
        out.sampleType = AudioFormat::SampleType::Int32;
        break;
    case QAudioFormat::Float:
        out.sampleType = AudioFormat::SampleType::Float;
        break;
    // Any Qt sample format not listed above maps to Unknown.
    default:
        out.sampleType = AudioFormat::SampleType::Unknown;
    }
    return out;
}

QAudioFormat QtAudioCapture::toQt(const AudioFormat& format) {
    QAudioFormat out;
    out.setSampleRate(format.sampleRate);
    out.setChannelCount(format.channelCount);
    switch (format.sampleType) {
    case AudioFormat::SampleType::UInt8:
        out.setSampleFormat(QAudioFormat::UInt8);
        break;
    case AudioFormat::SampleType::Int16:
        out.setSampleFormat(QAudioFormat::Int16);
        break;
    case AudioFormat::SampleType::Int32:
        out.setSampleFormat(QAudioFormat::Int32);
        break;
    case AudioFormat::SampleType::Float:
        out.setSampleFormat(QAudioFormat::Float);
        break;
    case AudioFormat::SampleType::Unknown:
        out.setSampleFormat(QAudioFormat::Unknown);
        break;
    }
    return out;
}

bool QtAudioCapture::start(Chunk chunk, Ended ended, QString* error) {
    // One capture per object: a second start while one runs fails and leaves the first untouched.
    if (source_) {
        if (error) *error = QStringLiteral("the capture is running already");
        return false;
    }
    auto source = std::make_unique<QAudioSource>(device_, format_);
    // bytesForDuration takes microseconds, so the buffer holds 10 ms; at 16000 Hz mono Int16 that
    // is 320 bytes.
    source->setBufferSize(format_.bytesForDuration(10000));
    QIODevice* input = source->start();
    // On failure the local source is destroyed and no member has changed, so start can be tried
    // again.
    if (!input || source->error() != QAudio::NoError) {
        if (error) *error = describe(source->error());
        return false;
    }
    source_ = std::move(source);
    input_ = input;
    chunk_ = std::move(chunk);
    ended_ = std::move(ended);
    // The source is the context: it lives on this thread, so the callbacks run here.
    readConnection_ =
        QObject::connect(input_, &QIODevice::readyRead, source_.get(), [this] { readAvailable(); });
    stateConnection_ = QObject::connect(
        source_.get(), &QAudioSource::stateChanged, source_.get(), [this](QAudio::State state) {
            // The device went away or failed: said once; what was read stays with the caller.
            if (state != QAudio::StoppedState || !source_ || source_->error() == QAudio::NoError || !ended_)
                return;
            // ended_ is cleared before the call, so a later stopped state reports nothing more.
            const Ended ended = std::exchange(ended_, nullptr);
            ended(describe(source_->error()));
        });
    return true;
}

void QtAudioCapture::readAvailable() {
    if (!input_ || !chunk_) return;
    const QByteArray chunk = input_->readAll();
    if (!chunk.isEmpty()) chunk_(chunk.constData(), chunk.size());
}

void QtAudioCapture::stop() {
    if (!source_) return;
    // Reads what is already buffered before stopping, so the last words spoken still reach chunk_.
    readAvailable();
    end();
}

void QtAudioCapture::end() {
    if (!source_) return;
    // Disconnecting before source_->stop() keeps the state change that stop causes from reaching
    // the handler.
    QObject::disconnect(readConnection_);
    QObject::disconnect(stateConnection_);
    chunk_ = nullptr;
    ended_ = nullptr;
    source_->stop();
    input_ = nullptr;
    // Qt's source runs the event loop while it is destroyed: destroyed from
    // the event loop instead, so the step that ends a capture is never
    // re-entered by the next one (a quick double tap's second press).
    source_.release()->deleteLater();
}
