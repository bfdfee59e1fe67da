#pragma once

#include "core/AudioFormatConverter.h"
#include "platform/AudioInput.h"

#include <QByteArray>
#include <QObject>

#include <memory>
#include <optional>

// Records the input chosen in the settings (the default input when none is
// chosen or the chosen one is gone) for one dictation or search question and hands
// it over as a complete WAV file in memory: 16 kHz mono 32-bit float. Capture
// is asked of the server in that format; a device that refuses it is
// captured in its own format and each buffer is converted as it arrives.
// Either way a sample split between two buffers is joined, not dropped.
// Main thread only.
class AudioRecorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
  public:
    explicit AudioRecorder(QObject* parent = nullptr);
    ~AudioRecorder() override;

    // Begins a fresh capture; failures are only logged (isRecording stays false).
    void start();
    // Ends the capture and returns the WAV of everything gathered since the
    // last start(), also when nothing was captured, and again at a second stop.
    // The header is written into room kept in front of the samples, so the WAV
    // shares the capture buffer and the samples are never copied.
    QByteArray stop();
    bool isRecording() const { return isRecording_; }
    // Sample bytes gathered since the last start().
    qsizetype capturedByteCount() const { return capturedBytes_; }
    // Takes one chunk as the input device delivered it; a chunk may end inside a sample.
    void receive(const char* data, qsizetype size);

    static constexpr double targetSampleRate = 16000.0;
    static constexpr qsizetype wavHeaderSize = 44;
    static AudioFormat targetFormat();
    // 44-byte header (IEEE float, mono, 32 bits) followed by samples unchanged.
    static QByteArray createWAV(const QByteArray& samples, double sampleRate);
    // Whether a WAV of ours holds at least one whole sample.
    static bool hasSamples(const QByteArray& wav) {
        return wav.size() - wavHeaderSize >= qsizetype(sizeof(float));
    }
    // The input whose id is selectedId; the default input when it is empty or
    // no such input is present (logged).
    static std::optional<AudioInput::Device> chooseInput(const QString& selectedId);

  signals:
    void isRecordingChanged(bool recording);

  private:
    void endCapture();
    void setRecording(bool on);

    bool isRecording_ = false;
    std::unique_ptr<AudioInput::Capture> capture_;
    std::optional<AudioFormatConverter> converter_; // from the capture format; none after a failed start
    // Room for the WAV header, then the samples.
    QByteArray audioData_{wavHeaderSize, Qt::Uninitialized};
    qsizetype capturedBytes_ = 0;
    bool headerWritten_ = false; // audioData_ is the finished WAV
    bool endLogged_ = false;
};
