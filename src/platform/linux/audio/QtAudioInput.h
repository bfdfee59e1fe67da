#pragma once

#include "platform/AudioInput.h"

// The capture devices of Qt Multimedia (on Linux, those of the PulseAudio or
// PipeWire server); the default one is the server's default source.
class QtAudioInput : public AudioInput {
  public:
    QList<Device> inputs() override;
    std::optional<Device> defaultInput() override;
    std::unique_ptr<Capture> open(const QString& deviceId, const AudioFormat& wanted) override;
};
