#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>

#include <optional>

struct pa_context;
struct pa_mainloop;
struct pa_operation;

// A short connection to a PulseAudio (or PipeWire) server through libpulse,
// with a bounded wait for everything done on it; a server that starts or stops
// while the app runs is met as it is at each connection.
class PulseConnection {
  public:
    static constexpr int timeoutMs = 2000;

    // An empty server means the default one.
    explicit PulseConnection(const QByteArray& server);
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    bool ready() const { return ready_; }
    // Runs one operation to its end; false when it failed or took too long.
    bool run(pa_operation* op);

    // The server's default sink and source, by name.
    std::optional<QByteArray> defaultSink() { return defaultName(false); }
    std::optional<QByteArray> defaultSource() { return defaultName(true); }
    std::optional<QList<double>> sinkVolumes(const QByteArray& sink);

    pa_context* context() const { return context_; }

  private:
    std::optional<QByteArray> defaultName(bool source);
    bool iterate();

    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    QDeadlineTimer deadline_;
    bool ready_ = false;
};
