#include "platform/linux/audio/PulseOutputVolume.h"

#include <QDeadlineTimer>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>

class PulseOutputVolume::Connection {
  public:
    explicit Connection(const QByteArray& server) : deadline_(timeoutMs) {
        loop_ = pa_mainloop_new();
        context_ = pa_context_new(pa_mainloop_get_api(loop_), "Brindlewave");
        if (!context_ || pa_context_connect(context_, server.isEmpty() ? nullptr : server.constData(),
                                            PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return;
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY) {
                ready_ = true;
                return;
            }
            if (!PA_CONTEXT_IS_GOOD(state) || !iterate()) return;
        }
    }
    ~Connection() {
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        pa_mainloop_free(loop_);
    }
    bool ready() const { return ready_; }

    // Runs one operation to its end; false when it failed or took too long.
    bool run(pa_operation* op) {
        if (!op) return false;
        bool done = true;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
            if (!iterate()) {
                done = false;
                pa_operation_cancel(op);
                break;
            }
        }
        pa_operation_unref(op);
        return done;
    }

    std::optional<QByteArray> defaultSink() {
        QByteArray name;
        auto cb = [](pa_context*, const pa_server_info* info, void* out) {
            if (info && info->default_sink_name) *static_cast<QByteArray*>(out) = info->default_sink_name;
        };
        if (!run(pa_context_get_server_info(context_, cb, &name)) || name.isEmpty()) return std::nullopt;
        return name;
    }

    std::optional<QList<double>> sinkVolumes(const QByteArray& sink) {
        std::optional<QList<double>> result;
        auto cb = [](pa_context*, const pa_sink_info* info, int eol, void* out) {
            if (eol || !info) return;
            QList<double> channels;
            for (int i = 0; i < info->volume.channels; ++i)
                channels.append(double(info->volume.values[i]) / PA_VOLUME_NORM);
            *static_cast<std::optional<QList<double>>*>(out) = channels;
        };
        if (!run(pa_context_get_sink_info_by_name(context_, sink.constData(), cb, &result)))
            return std::nullopt;
        return result;
    }

    pa_context* context() const { return context_; }

  private:
    bool iterate() {
        if (deadline_.hasExpired()) return false;
        const qint64 left = std::max<qint64>(1, deadline_.remainingTime());
        if (pa_mainloop_prepare(loop_, static_cast<int>(std::min<qint64>(left, 100)) * 1000) < 0)
            return false;
        if (pa_mainloop_poll(loop_) < 0) return false;
        return pa_mainloop_dispatch(loop_) >= 0;
    }

    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    QDeadlineTimer deadline_;
    bool ready_ = false;
};

void PulseOutputVolume::noteNoServer() {
    if (noServerLogged_) return;
    noServerLogged_ = true;
    if (log_) log_(QStringLiteral("Audio dimming unavailable: no PulseAudio server"));
}

std::optional<QList<double>> PulseOutputVolume::channelVolumes() {
    Connection c(server_);
    if (!c.ready()) {
        noteNoServer();
        return std::nullopt;
    }
    const std::optional<QByteArray> sink = c.defaultSink();
    return sink ? c.sinkVolumes(*sink) : std::nullopt;
}

bool PulseOutputVolume::setChannelVolumes(const QList<double>& volumes) {
    if (volumes.isEmpty() || volumes.size() > PA_CHANNELS_MAX) return false;
    Connection c(server_);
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
        const double raw = std::llround(std::max(0.0, values[i]) * PA_VOLUME_NORM);
        cv.values[i] = static_cast<pa_volume_t>(std::min<double>(raw, PA_VOLUME_MAX));
    }
    bool ok = false;
    auto cb = [](pa_context*, int success, void* out) { *static_cast<bool*>(out) = success != 0; };
    return c.run(pa_context_set_sink_volume_by_name(c.context(), sink->constData(), &cv, cb, &ok)) && ok;
}
