#pragma once

#include "platform/AudioSystem.h"
#include "platform/OutputVolume.h"

#include <QByteArray>

// The default sink's channel volumes through libpulse, each call on a
// connection of its own (PulseConnection). Without a server nothing is read or
// written, and one log line says so.
class PulseOutputVolume : public OutputVolume {
  public:
    // An empty server means the default one; log gets the line about a missing server.
    explicit PulseOutputVolume(QByteArray server = {}, AudioSystem::LogFunction log = nullptr)
        : server_(std::move(server)), log_(log) {}
    std::optional<QList<double>> channelVolumes() override;
    bool setChannelVolumes(const QList<double>& volumes) override;

  private:
    void noteNoServer();
    QByteArray server_;
    AudioSystem::LogFunction log_;
    bool noServerLogged_ = false;
};
