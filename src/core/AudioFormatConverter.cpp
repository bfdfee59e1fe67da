/*
 * Converts captured audio to mono float at a target rate as a stream. make() checks the format.
 * convert() takes each device buffer, joins a frame split across buffers through partial_,
 * averages the channels in monoSample() and interpolates linearly between input frames. position_
 * and previous_ carry the interpolation from one call to the next, so one converter must be fed
 * its buffers in capture order.
 */
#include "core/AudioFormatConverter.h"

#include <cstring>

std::optional<AudioFormatConverter> AudioFormatConverter::make(const AudioFormat& from, double targetRate) {
    // Every sample type but Unknown can be read.
    if (!from.isValid() || targetRate <= 0) return std::nullopt;
    return AudioFormatConverter(from, targetRate);
}

AudioFormatConverter::AudioFormatConverter(const AudioFormat& from, double targetRate)
    : sampleType_(from.sampleType), channels_(from.channelCount), bytesPerSample_(from.bytesPerSample()),
      passThrough_(sampleType_ == AudioFormat::SampleType::Float && channels_ == 1 &&
                   from.sampleRate == targetRate),
      step_(from.sampleRate / targetRate) {}

quint32 AudioFormatConverter::outputCapacity(quint32 inputFrames, double inputRate, double targetRate) {
    return static_cast<quint32>(inputFrames * (targetRate / inputRate));
}

// Averages the frame's channels after mapping each to roughly -1..1. UInt8 is offset by 128, Int16
// divided by 32768 and Int32 by 2^31 in double; any other type is read as a float. Stereo Int16
// 16384 and -8192 gives (0.5 - 0.25) / 2 = 0.125.
float AudioFormatConverter::monoSample(const char* frame) const {
    float sum = 0.0f;
    for (int c = 0; c < channels_; ++c) {
        const char* p = frame + c * bytesPerSample_;
        switch (sampleType_) {
        case AudioFormat::SampleType::UInt8:
            sum += (static_cast<unsigned char>(*p) - 128) / 128.0f;
            break;
        case AudioFormat::SampleType::Int16: {
            qint16 v;
            // memcpy, because a sample inside a device buffer may be unaligned.
            std::memcpy(&v, p, sizeof v);
            sum += v / 32768.0f;
            break;
        }
        case AudioFormat::SampleType::Int32: {
            qint32 v;
            std::memcpy(&v, p, sizeof v);
            sum += static_cast<float>(v / 2147483648.0);
            break;
        }
        default: {
            float v;
            std::memcpy(&v, p, sizeof v);
            sum += v;
            break;
        }
        }
    }
    return sum / static_cast<float>(channels_);
}

void AudioFormatConverter::convert(const char* data, qsizetype size, QByteArray& out) {
    const qsizetype frameBytes = qsizetype(channels_) * bytesPerSample_;
    // A frame left from the last buffer is completed first. With too few bytes to complete it,
    // they are kept and nothing is output. Stereo Int16 frames are 4 bytes, so 3 left over need 1
    // more.
    if (!partial_.isEmpty()) {
        const qsizetype need = frameBytes - partial_.size();
        if (size < need) {
            partial_.append(data, size);
            return;
        }
        partial_.append(data, need);
        data += need;
        size -= need;
        // partial_ is emptied before the recursive call, so that call skips this branch and
        // handles just the one completed frame.
        const QByteArray frame = std::exchange(partial_, QByteArray());
        convert(frame.constData(), frame.size(), out);
    }
    const qsizetype frames = size / frameBytes;
    // Trailing bytes short of a whole frame wait for the next buffer.
    if (const qsizetype rest = size - frames * frameBytes)
        partial_ = QByteArray(data + frames * frameBytes, rest);
    if (frames == 0) return;
    // The bytes are copied unchanged; the partial-frame joining above still applies to this path.
    if (passThrough_) {
        out.append(data, frames * frameBytes);
        return;
    }

    // Linear interpolation over [previous_, frame 0, ..., frame n-1]: index i
    // of that sequence is previous_ for 0 and frame i-1 otherwise.
    const auto at = [&](qsizetype i) { return i == 0 ? previous_ : monoSample(data + (i - 1) * frameBytes); };
    out.reserve(out.size() + qsizetype((frames / step_ + 2) * sizeof(float)));
    // Emits every position before the index of the buffer's last frame. position_ starts at 1.0,
    // so the first output of a stream is exactly the first input frame and previous_ is not read
    // for it.
    while (position_ < frames) {
        const auto i = static_cast<qsizetype>(position_);
        const float frac = static_cast<float>(position_ - i);
        const float a = at(i);
        const float y = frac == 0.0f ? a : a + (at(i + 1) - a) * frac;
        out.append(reinterpret_cast<const char*>(&y), sizeof y);
        position_ += step_;
    }
    // Rebases position_ onto the last frame, which becomes previous_. With step 3 and 4 frames, an
    // output at 1 moves the position to 4, which becomes 0. The next buffer then starts at this
    // buffer's frame 3, keeping every third input frame.
    position_ -= frames;
    previous_ = at(frames);
}
