#pragma once

#include "core/AudioFormatConverter.h"

#include <QByteArray>
#include <QObject>

#include <memory>
#include <optional>

class QAudioSource;
class QIODevice;

// Records the default input for one dictation or search question and hands
// it over as a complete WAV file in memory: 16 kHz mono 32-bit float. Capture
// is asked of the server in that format; a device that refuses it is
// captured in its own format and each buffer is converted as it arrives.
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

    static constexpr double targetSampleRate = 16000.0;
    static constexpr qsizetype wavHeaderSize = 44;
    // 44-byte header (IEEE float, mono, 32 bits) followed by samples unchanged.
    static QByteArray createWAV(const QByteArray& samples, double sampleRate);

  signals:
    void isRecordingChanged(bool recording);

  private:
    void readAvailable();
    void endCapture();
    void setRecording(bool on);

    bool isRecording_ = false;
    std::unique_ptr<QAudioSource> source_;
    QIODevice* input_ = nullptr;
    std::optional<AudioFormatConverter> converter_; // none when the capture format is the target
    // Room for the WAV header, then the samples.
    QByteArray audioData_;
    qsizetype capturedBytes_ = 0;
    bool headerWritten_ = false; // audioData_ is the finished WAV
    bool endLogged_ = false;
};
