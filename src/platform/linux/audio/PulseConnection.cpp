/*
 * Drives a libpulse main loop and context by hand on the calling thread. The constructor connects
 * and iterates until the context is ready or fails. run iterates until one operation ends, and
 * each query passes its callback a pointer to a local result. One deadline, started at
 * construction, bounds the connection and every operation together.
 */
#include "platform/linux/audio/PulseConnection.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

PulseConnection::PulseConnection(const QByteArray& server) : deadline_(timeoutMs) {
    loop_ = pa_mainloop_new();
    context_ = pa_context_new(pa_mainloop_get_api(loop_), "Brindlewave");
    // With NOAUTOSPAWN, connecting fails when no server runs instead of starting one.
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

PulseConnection::~PulseConnection() {
    if (context_) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    pa_mainloop_free(loop_);
}

bool PulseConnection::run(pa_operation* op) {
    if (!op) return false;
    bool done = true;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
        // Cancelling on timeout keeps the callback from running later and writing into a caller's
        // local that is gone.
        if (!iterate()) {
            done = false;
            pa_operation_cancel(op);
            break;
        }
    }
    pa_operation_unref(op);
    return done;
}

std::optional<QByteArray> PulseConnection::defaultName(bool source) {
    struct Asked {
        bool source;
        QByteArray name;
    } asked{source, {}};
    auto cb = [](pa_context*, const pa_server_info* info, void* out) {
        auto* a = static_cast<Asked*>(out);
        const char* name = !info ? nullptr : a->source ? info->default_source_name : info->default_sink_name;
        if (name) a->name = name;
    };
    if (!ready_ || !run(pa_context_get_server_info(context_, cb, &asked)) || asked.name.isEmpty())
        return std::nullopt;
    return asked.name;
}

std::optional<QList<double>> PulseConnection::sinkVolumes(const QByteArray& sink) {
    std::optional<QList<double>> result;
    auto cb = [](pa_context*, const pa_sink_info* info, int eol, void* out) {
        // The list ends with a call that has eol set and no info; only the call carrying the entry
        // fills the result.
        if (eol || !info) return;
        QList<double> channels;
        for (int i = 0; i < info->volume.channels; ++i)
            channels.append(double(info->volume.values[i]) / PA_VOLUME_NORM);
        *static_cast<std::optional<QList<double>>*>(out) = channels;
    };
    if (!ready_ || !run(pa_context_get_sink_info_by_name(context_, sink.constData(), cb, &result)))
        return std::nullopt;
    return result;
}

bool PulseConnection::iterate() {
    if (deadline_.hasExpired()) return false;
    const qint64 left = std::max<qint64>(1, deadline_.remainingTime());
    // Each poll waits at most 100 ms and at least 1 ms, in microseconds: with 1500 ms left the
    // timeout is 100000.
    if (pa_mainloop_prepare(loop_, static_cast<int>(std::min<qint64>(left, 100)) * 1000) < 0) return false;
    if (pa_mainloop_poll(loop_) < 0) return false;
    return pa_mainloop_dispatch(loop_) >= 0;
}
