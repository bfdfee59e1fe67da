#pragma once

// How captured samples are laid out: interleaved frames of channelCount
// samples, little-endian as the machine's own.
struct AudioFormat {
    enum class SampleType { Unknown, UInt8, Int16, Int32, Float };

    int sampleRate = 0;
    int channelCount = 0;
    SampleType sampleType = SampleType::Unknown;

    bool isValid() const { return sampleRate > 0 && channelCount > 0 && bytesPerSample() > 0; }
    int bytesPerSample() const {
        switch (sampleType) {
        case SampleType::UInt8:
            return 1;
        case SampleType::Int16:
            return 2;
        case SampleType::Int32:
        case SampleType::Float:
            return 4;
        case SampleType::Unknown:
            break;
        }
        return 0;
    }
    int bytesPerFrame() const { return bytesPerSample() * channelCount; }
    bool operator==(const AudioFormat&) const = default;
};
