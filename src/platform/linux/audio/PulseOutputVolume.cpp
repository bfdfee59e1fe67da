/*
 * Reads and sets the default sink's per-channel volumes as fractions of PA_VOLUME_NORM, opening a
 * new PulseConnection for each call. A missing server is logged once per object; after that only
 * the return value shows it.
 */
#include "platform/linux/audio/PulseOutputVolume.h"

#include "platform/linux/audio/PulseConnection.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>

void PulseOutputVolume::noteNoServer() {
    if (noServerLogged_) return;
    noServerLogged_ = true;
    if (log_) log_(QStringLiteral("Audio dimming unavailable: no PulseAudio server"));
}

std::optional<QList<double>> PulseOutputVolume::channelVolumes() {
    PulseConnection c(server_);
    if (!c.ready()) {
        noteNoServer();
        return std::nullopt;
    }
    const std::optional<QByteArray> sink = c.defaultSink();
    return sink ? c.sinkVolumes(*sink) : std::nullopt;
}

bool PulseOutputVolume::setChannelVolumes(const QList<double>& volumes) {
    // A pa_cvolume holds at most PA_CHANNELS_MAX channels.
    if (volumes.isEmpty() || volumes.size() > PA_CHANNELS_MAX) return false;
    PulseConnection c(server_);
    if (!c.ready()) {
        noteNoServer();
        return false;
    }
    const std::optional<QByteArray> sink = c.defaultSink();
    if (!sink) return false;
    QList<double> values = volumes;
    // The default output changed to one with other channels: the loudest saved value on each.
    if (const auto current = c.sinkVolumes(*sink); current && current->size() != volumes.size())
        values = QList<double>(current->size(), *std::max_element(volumes.begin(), volumes.end()));
    pa_cvolume cv;
    pa_cvolume_init(&cv);
    cv.channels = static_cast<uint8_t>(values.size());
    for (int i = 0; i < values.size(); ++i) {
        // Negative values become 0 and anything above PA_VOLUME_MAX is capped; 0.5 becomes half of
        // PA_VOLUME_NORM.
        const double raw = std::llround(std::max(0.0, values[i]) * PA_VOLUME_NORM);
        cv.values[i] = static_cast<pa_volume_t>(std::min<double>(raw, PA_VOLUME_MAX));
    }
    bool ok = false;
    auto cb = [](pa_context*, int success, void* out) { *static_cast<bool*>(out) = success != 0; };
    // True only when the operation finished in time and the server reported success.
    return c.run(pa_context_set_sink_volume_by_name(c.context(), sink->constData(), &cv, cb, &ok)) && ok;
}
