#pragma once

#include "platform/AudioSystem.h"
#include "platform/OutputVolume.h"
#include "platform/linux/AudioModule.h"

#include <QByteArray>

// The default output's volume through the audio module (libpulse), loaded at
// the first read or write. Without the module nothing is read or written.
class ModuleOutputVolume : public OutputVolume {
  public:
    // An empty server means the default one.
    explicit ModuleOutputVolume(QByteArray server = {},
                                QString module = QString::fromLatin1(AudioSystem::moduleName));
    std::optional<QList<double>> channelVolumes() override;
    bool setChannelVolumes(const QList<double>& volumes) override;

  private:
    AudioModule::Part<OutputVolume> volume_;
};
