#pragma once

#include "platform/OutputVolume.h"

// No output volume here: nothing is dimmed.
class UnavailableOutputVolume : public OutputVolume {
  public:
    std::optional<QList<double>> channelVolumes() override { return std::nullopt; }
    bool setChannelVolumes(const QList<double>&) override { return false; }
};
