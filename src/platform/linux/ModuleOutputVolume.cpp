/*
 * Passes output volume reads and writes on to the audio module's volume object, which the lambda
 * builds for the given server, sending its log lines to Log.
 */
#include "platform/linux/ModuleOutputVolume.h"

#include "base/Log.h"

ModuleOutputVolume::ModuleOutputVolume(QByteArray server, QString module)
    : volume_(std::move(module), [server = std::move(server)](AudioSystem& s) {
          return s.makeOutputVolume(server, [](const QString& line) { Log::write(line); });
      }) {}

std::optional<QList<double>> ModuleOutputVolume::channelVolumes() {
    OutputVolume* volume = volume_.get();
    return volume ? volume->channelVolumes() : std::nullopt;
}

bool ModuleOutputVolume::setChannelVolumes(const QList<double>& volumes) {
    OutputVolume* volume = volume_.get();
    // Without the module this returns false, just as when the volume object refuses the values.
    return volume && volume->setChannelVolumes(volumes);
}
