#pragma once

#include "platform/AudioInput.h"

// No capture devices here: a recording does not start.
class UnavailableAudioInput : public AudioInput {
  public:
    QList<Device> inputs() override { return {}; }
    std::optional<Device> defaultInput() override { return std::nullopt; }
    std::unique_ptr<Capture> open(const QString&, const AudioFormat&) override { return nullptr; }
};
