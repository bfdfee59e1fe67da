#pragma once

#include "platform/AudioInput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QMetaObject>

#include <memory>

class QAudioSource;
class QIODevice;

// One capture through QAudioSource in push mode, read on readyRead (reading
// without the signal sees nothing). Periods are kept small, so the first
// words reach the caller at once.
class QtAudioCapture : public AudioInput::Capture {
  public:
    QtAudioCapture(const QAudioDevice& device, const QAudioFormat& format);
    ~QtAudioCapture() override;
    AudioFormat format() const override { return fromQt(format_); }
    bool start(Chunk chunk, Ended ended, QString* error) override;
    void stop() override;

    static AudioFormat fromQt(const QAudioFormat& format);
    static QAudioFormat toQt(const AudioFormat& format);

  private:
    void readAvailable();
    void end();

    QAudioDevice device_;
    QAudioFormat format_;
    std::unique_ptr<QAudioSource> source_;
    QIODevice* input_ = nullptr;
    Chunk chunk_;
    Ended ended_;
    QMetaObject::Connection readConnection_;
    QMetaObject::Connection stateConnection_;
};
