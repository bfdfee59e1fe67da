#pragma once

#include "platform/AudioSystem.h"
#include "platform/OutputVolume.h"

#include <QByteArray>

// The default sink's channel volumes through libpulse. Each call opens a
// short connection with a bounded wait, so a server that starts or stops
// while the app runs is met as it is. Without a server nothing is read or
// written, and one log line says so.
class PulseOutputVolume : public OutputVolume {
  public:
    // An empty server means the default one; log gets the line about a missing server.
    explicit PulseOutputVolume(QByteArray server = {}, AudioSystem::LogFunction log = nullptr)
        : server_(std::move(server)), log_(log) {}
    std::optional<QList<double>> channelVolumes() override;
    bool setChannelVolumes(const QList<double>& volumes) override;

    static constexpr int timeoutMs = 2000;

  private:
    class Connection;
    void noteNoServer();
    QByteArray server_;
    AudioSystem::LogFunction log_;
    bool noServerLogged_ = false;
};
