#pragma once

#include "platform/AudioFormat.h"

#include <QByteArray>

#include <optional>

// Turns captured audio of any channel count, rate and sample format into mono
// 32-bit float samples at one target rate, buffer by buffer: each input byte
// is consumed once, a frame split between two buffers is joined, and the
// resampling position carries over. Input already in the target format
// passes unchanged.
class AudioFormatConverter {
  public:
    // None when the input format cannot be read.
    static std::optional<AudioFormatConverter> make(const AudioFormat& from, double targetRate);

    // Appends the converted samples of data to out.
    void convert(const char* data, qsizetype size, QByteArray& out);

    // Frames an input buffer of inputFrames yields at most, truncated: 4096
    // frames at 48 kHz give 1365 at 16 kHz.
    static quint32 outputCapacity(quint32 inputFrames, double inputRate, double targetRate);

  private:
    AudioFormatConverter(const AudioFormat& from, double targetRate);
    float monoSample(const char* frame) const;

    AudioFormat::SampleType sampleType_;
    int channels_;
    int bytesPerSample_;
    bool passThrough_;      // mono float at the target rate
    double step_;           // input frames per output frame
    double position_ = 1.0; // of the next output frame, in input frames after `previous_`
    float previous_ = 0.0f;
    QByteArray partial_; // an incomplete frame left from the last buffer
};
