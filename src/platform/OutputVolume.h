#pragma once

#include <QList>

#include <optional>

// Volume of the default output device, one value per channel, 1.0 = 100 %
// (values above 1.0 are possible).
class OutputVolume {
  public:
    virtual ~OutputVolume() = default;
    // None when there is no default output or its volume cannot be read.
    virtual std::optional<QList<double>> channelVolumes() = 0;
    // False when the volume could not be written.
    virtual bool setChannelVolumes(const QList<double>& volumes) = 0;
};
