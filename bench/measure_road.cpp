// Timings of the dictation road in the app's own object graph on the current
// X display and PulseAudio server (run it through bench/measure_road.sh):
//   - from the key-up of a held Control to the first byte of the upload that
//     reaches the speech-to-text service, for a 60 s recording;
//   - from the last byte of the polishing reply to the synthetic Ctrl+V
//     having been posted to the X server;
//   - from the key-down to the first sample the recording holds, and from the
//     key-up to its last, read from the samples uploaded: the microphone is a
//     PulseAudio pipe source (the FIFO given as the argument) that this program
//     feeds at the clock's pace with a counter as the samples' values.
// The two services are a small HTTP server on 127.0.0.1 in a thread of its
// own, which notes when bytes arrive and leave. Not a test: prints figures.
#include "PrivateHome.h"
#include "app/BrindlewaveApp.h"
#include "base/Log.h"
#include "core/AppSettings.h"
#include "core/AppState.h"
#include "platform/Endpoints.h"
#include "platform/Platform.h"
#include "platform/SyntheticKeys.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/unavailable/UnavailablePlatform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status // Xlib's macro, not AppState's type
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// One request and its answer as seen from the server's side of the socket.
struct Exchange {
    std::string path;
    size_t bodyBytes = 0;
    std::string body;                // the upload's only
    Clock::time_point firstByte;     // first request bytes read
    Clock::time_point lastReplyByte; // the whole answer handed to the socket
};

class WireServer {
  public:
    bool start() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return false;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { loop(); });
        return true;
    }
    ~WireServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    int port() const { return port_; }
    std::vector<Exchange> exchanges() {
        std::lock_guard<std::mutex> lock(mutex_);
        return log_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        log_.clear();
    }

  private:
    void loop() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c >= 0) serve(c);
        }
    }

    void serve(int c) {
        Exchange e;
        std::string in;
        char buf[65536];
        size_t headerEnd = std::string::npos, want = 0;
        for (;;) {
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            if (in.empty()) e.firstByte = Clock::now();
            in.append(buf, size_t(n));
            if (headerEnd == std::string::npos && (headerEnd = in.find("\r\n\r\n")) != std::string::npos) {
                std::string head = in.substr(0, headerEnd);
                std::transform(head.begin(), head.end(), head.begin(), ::tolower);
                const size_t cl = head.find("content-length:");
                want = headerEnd + 4 + (cl == std::string::npos ? 0 : std::stoul(head.substr(cl + 15)));
                const size_t sp = in.find(' ');
                e.path = in.substr(sp + 1, in.find(' ', sp + 1) - sp - 1);
            }
            if (headerEnd != std::string::npos && in.size() >= want) break;
        }
        e.bodyBytes = headerEnd == std::string::npos ? 0 : in.size() - headerEnd - 4;
        const bool upload = e.path.find("/audio/transcriptions") != std::string::npos;
        if (upload && headerEnd != std::string::npos) e.body = in.substr(headerEnd + 4);
        const std::string body =
            upload ? "hello this is a measured dictation"
                   : R"({"content":[{"type":"text","text":"Hello, this is a measured dictation."}]})";
        const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(upload ? "text/plain" : "application/json") +
            "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        size_t sent = 0;
        while (sent < reply.size()) {
            const ssize_t n = ::send(c, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += size_t(n);
        }
        e.lastReplyByte = Clock::now();
        ::shutdown(c, SHUT_WR);
        ::close(c);
        std::lock_guard<std::mutex> lock(mutex_);
        log_.push_back(e);
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Exchange> log_;
};

// The shipped synthetic keys, noting when the shortcut has reached the X server.
class TimedSyntheticKeys : public SyntheticKeys {
  public:
    explicit TimedSyntheticKeys(std::shared_ptr<SyntheticKeys> real) : real_(std::move(real)) {}
    bool typePasteShortcut(PasteShortcut shortcut) override {
        const bool ok = real_->typePasteShortcut(shortcut);
        posted.push_back(Clock::now());
        return ok;
    }
    std::vector<Clock::time_point> posted;

  private:
    std::shared_ptr<SyntheticKeys> real_;
};

// Notes when each line reaches debug.log (one write per line), so the steps
// between the two ends of a measurement can be told apart.
class LogWatcher {
  public:
    bool start(const std::string& path) {
        fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        file_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0 || file_ < 0 || inotify_add_watch(fd_, path.c_str(), IN_MODIFY) < 0) return false;
        ::lseek(file_, 0, SEEK_END);
        thread_ = std::thread([this] { loop(); });
        return true;
    }
    ~LogWatcher() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
        if (file_ >= 0) ::close(file_);
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }
    // When the first line starting with `prefix` was written, if it was.
    std::optional<Clock::time_point> when(const std::string& prefix) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [at, text] : lines_)
            if (text.rfind(prefix, 0) == 0) return at;
        return std::nullopt;
    }

  private:
    void loop() {
        char events[4096];
        std::string pending;
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const Clock::time_point at = Clock::now();
            while (::read(fd_, events, sizeof events) > 0) {
            }
            char buf[65536];
            ssize_t n;
            while ((n = ::read(file_, buf, sizeof buf)) > 0)
                pending.append(buf, size_t(n));
            size_t eol;
            std::lock_guard<std::mutex> lock(mutex_);
            while ((eol = pending.find('\n')) != std::string::npos) {
                const size_t close = pending.find("] ");
                lines_.emplace_back(at, close < eol ? pending.substr(close + 2, eol - close - 2)
                                                    : pending.substr(0, eol));
                pending.erase(0, eol + 1);
            }
        }
    }

    int fd_ = -1, file_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::pair<Clock::time_point, std::string>> lines_;
};

// The dictations' microphone: PulseAudio's pipe source, fed from a thread of
// its own at the clock's pace, as a microphone delivers. Each sample's value is
// its counter (modulo 2^24, each value exact in a float), so a recording tells
// when each of its samples was handed to the FIFO. The FIFO is read only while
// the source has a reader: the script keeps one on it, so no write waits.
class CounterSource {
  public:
    static constexpr int rate = 16000;       // the recorder's own: no conversion on the way
    static constexpr int chunkFrames = 80;   // 5 ms, one write each
    static constexpr int64_t wrap = 1 << 24; // float's mantissa

    bool start(const char* fifo) {
        fd_ = ::open(fifo, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) return false;
        thread_ = std::thread([this] { loop(); });
        return true;
    }
    ~CounterSource() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    // The counter of a recorded value: the last one written that had it.
    std::optional<int64_t> counterOf(float value) {
        const double scaled = std::ldexp(double(value), 24);
        if (!(scaled >= 0 && scaled < double(wrap)) || scaled != std::floor(scaled)) return std::nullopt;
        const auto c = static_cast<int64_t>(scaled);
        std::lock_guard<std::mutex> lock(mutex_);
        const int64_t written = int64_t(made_.size()) * chunkFrames;
        if (c >= written) return std::nullopt;
        return c + (written - 1 - c) / wrap * wrap;
    }
    // When the write holding this counter ended.
    Clock::time_point madeAt(int64_t counter) {
        std::lock_guard<std::mutex> lock(mutex_);
        return made_[size_t(counter / chunkFrames)];
    }
    int waits() const { return waits_; }
    bool failed() const { return failed_; }

  private:
    void loop() {
        float chunk[chunkFrames];
        const auto period = std::chrono::microseconds(1000000LL * chunkFrames / rate);
        Clock::time_point due = Clock::now();
        for (int64_t next = 0; !stop_; next += chunkFrames) {
            due += period;
            std::this_thread::sleep_until(due);
            for (int i = 0; i < chunkFrames; ++i)
                chunk[i] = float(std::ldexp(double((next + i) % wrap), -24));
            // Under PIPE_BUF: written whole or not at all.
            for (bool waited = false;;) {
                if (::write(fd_, chunk, sizeof chunk) == ssize_t(sizeof chunk)) break;
                if (errno == EINTR) continue;
                if (errno != EAGAIN || stop_) {
                    failed_ = true;
                    return;
                }
                if (!waited) ++waits_, waited = true;
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 100);
            }
            std::lock_guard<std::mutex> lock(mutex_);
            made_.push_back(Clock::now());
        }
    }

    int fd_ = -1;
    std::atomic<bool> stop_{false}, failed_{false};
    std::atomic<int> waits_{0};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Clock::time_point> made_; // per chunk
};

// The samples of the WAV in an upload's form, when it is the recorder's mono float.
std::optional<std::vector<float>> wavSamples(const std::string& body) {
    const auto u32 = [&body](size_t at) {
        uint32_t v;
        std::memcpy(&v, body.data() + at, sizeof v);
        return v;
    };
    const size_t riff = body.find("RIFF");
    if (riff == std::string::npos || riff + 12 > body.size() || body.compare(riff + 8, 4, "WAVE") != 0)
        return std::nullopt;
    bool monoFloat = false;
    for (size_t at = riff + 12; at + 8 <= body.size();) {
        const uint32_t size = u32(at + 4);
        if (body.compare(at, 4, "fmt ") == 0 && size >= 16 && at + 24 <= body.size())
            monoFloat = (u32(at + 8) & 0xffff) == 3 && (u32(at + 8) >> 16) == 1 && (u32(at + 20) >> 16) == 32;
        if (body.compare(at, 4, "data") == 0) {
            if (!monoFloat || at + 8 + size > body.size()) return std::nullopt;
            std::vector<float> samples(size / sizeof(float));
            std::memcpy(samples.data(), body.data() + at + 8, samples.size() * sizeof(float));
            return samples;
        }
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

// What a recording held, told by the counters in it.
struct Held {
    size_t samples = 0;
    size_t breaks = 0; // a sample that is not its predecessor's successor, or no counter
    Clock::time_point firstMade, lastMade;
};

std::optional<Held> held(const std::vector<float>& samples, CounterSource& source) {
    Held h;
    h.samples = samples.size();
    std::optional<int64_t> first, last, previous;
    for (float v : samples) {
        const std::optional<int64_t> c = source.counterOf(v);
        if (!c) {
            ++h.breaks;
            previous.reset();
            continue;
        }
        if (previous && *c != *previous + 1) ++h.breaks;
        if (!first) first = c;
        last = previous = c;
    }
    if (!first) return std::nullopt;
    h.firstMade = source.madeAt(*first);
    h.lastMade = source.madeAt(*last);
    return h;
}

void spin(int milliseconds) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool spinUntil(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A user's hand on the keyboard, through its own X connection.
class Keyboard {
  public:
    Keyboard() : display_(XOpenDisplay(nullptr)) {}
    ~Keyboard() {
        if (display_) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }
    Clock::time_point control(bool press) {
        const Clock::time_point at = Clock::now();
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XK_Control_L), press ? True : False,
                          CurrentTime);
        XFlush(display_);
        return at;
    }

  private:
    Display* display_;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: measure_road FIFO  (the FIFO of the default source, a pipe source)\n");
        return 2;
    }
    CounterSource microphone;
    if (!microphone.start(argv[1])) {
        std::fprintf(stderr, "measure_road: cannot write to %s\n", argv[1]);
        return 1;
    }
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    usePrivateHome(home.path());

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Brindlewave"));
    QApplication::setApplicationName(QStringLiteral("Brindlewave"));
    QApplication::setQuitOnLastWindowClosed(false);
    installUnavailablePlatform();
    installLinuxPlatform();
    auto keys = std::make_shared<TimedSyntheticKeys>(Platform::slot<SyntheticKeys>());
    Platform::install<SyntheticKeys>(keys);

    WireServer server;
    if (!server.start()) {
        std::fprintf(stderr, "measure_road: no local server\n");
        return 1;
    }
    Endpoints::get().groq = Endpoints::get().anthropic =
        QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    AppSettings& settings = AppSettings::shared();
    settings.loadKeys({});
    settings.setHasCompletedOnboarding(true);
    settings.setGroqApiKey(QStringLiteral("gsk-measure"));
    settings.setAnthropicApiKey(QStringLiteral("sk-ant-measure"));

    BrindlewaveApp shell;
    AppState& state = AppState::shared();
    auto kind = [&state] { return state.status().kind; };
    if (!spinUntil([&] { return kind() == AppState::Status::Kind::Ready; }, 20000)) {
        std::fprintf(stderr, "measure_road: the app did not become ready\n");
        return 1;
    }
    LogWatcher log;
    if (!log.start(Log::path().toStdString())) {
        std::fprintf(stderr, "measure_road: cannot watch the log\n");
        return 1;
    }
    Keyboard keyboard;
    if (!keyboard.ok()) {
        std::fprintf(stderr, "measure_road: no X display\n");
        return 1;
    }

    // A short dictation first (the process's first request), then the 60 s
    // one, then a few short ones for more samples.
    const std::vector<int> holds = {2000, 60000, 2000, 2000, 2000, 2000};
    std::vector<double> pasteDelays;
    std::vector<double> shortUploads; // 2 s recordings after the first request
    double firstUpload = -1;
    double upload60 = -1;
    size_t upload60Bytes = 0;
    std::vector<double> captureStarts; // key-down to the capture running
    std::vector<double> firstSamples;  // key-down to the first recorded sample made
    std::vector<double> lastSamples;   // key-up to the last recorded sample made
    size_t contiguous = 0;
    for (size_t i = 0; i < holds.size(); ++i) {
        server.clear();
        log.clear();
        keys->posted.clear();
        const Clock::time_point keyDown = keyboard.control(true);
        if (!spinUntil([&] { return kind() == AppState::Status::Kind::Recording; }, 5000)) {
            std::fprintf(stderr, "measure_road: recording did not start\n");
            keyboard.control(false);
            return 1;
        }
        if (auto started = log.when("AudioEngine started OK")) captureStarts.push_back(ms(keyDown, *started));
        if (i <= 1) {
            // The first includes loading the audio backend.
            std::printf("steps after the key-down, %s (ms):\n",
                        i == 0 ? "first recording" : "second recording");
            for (const char* step : {"KEY DOWN", "Audio dimmed", "AudioRecorder.start()", "Native format",
                                     "AudioEngine started OK"})
                if (auto at = log.when(step)) std::printf("  %-22s %6.1f\n", step, ms(keyDown, *at));
        }
        spin(holds[i]);
        const Clock::time_point keyUp = keyboard.control(false);
        if (!spinUntil([&] { return kind() == AppState::Status::Kind::Done && !keys->posted.empty(); },
                       30000)) {
            std::fprintf(stderr, "measure_road: dictation %zu did not finish\n", i + 1);
            return 1;
        }
        const auto exchanges = server.exchanges();
        const Exchange* upload = nullptr;
        const Exchange* polish = nullptr;
        for (const Exchange& e : exchanges)
            (e.path.find("/audio/transcriptions") != std::string::npos ? upload : polish) = &e;
        if (!upload || !polish) {
            std::fprintf(stderr, "measure_road: dictation %zu missed a service call\n", i + 1);
            return 1;
        }
        const std::optional<std::vector<float>> samples = wavSamples(upload->body);
        const std::optional<Held> h = samples ? held(*samples, microphone) : std::nullopt;
        if (!h) {
            std::fprintf(stderr, "measure_road: dictation %zu uploaded no samples of the counter\n", i + 1);
            return 1;
        }
        firstSamples.push_back(ms(keyDown, h->firstMade));
        lastSamples.push_back(ms(keyUp, h->lastMade));
        contiguous += h->breaks == 0;
        std::printf("recording %zu (%d s hold): %zu samples, %s; first made %.1f ms after the key-down, last "
                    "%.1f ms after the key-up\n",
                    i + 1, holds[i] / 1000, h->samples,
                    h->breaks == 0 ? "contiguous" : (std::to_string(h->breaks) + " breaks").c_str(),
                    firstSamples.back(), lastSamples.back());
        if (i <= 2) {
            if (i == 1) upload60 = ms(keyUp, upload->firstByte), upload60Bytes = upload->bodyBytes;
            std::printf("steps after the key-up, %s (ms, as the log lines were written):\n",
                        i == 0   ? "first request, 2 s"
                        : i == 1 ? "60 s recording"
                                 : "2 s recording");
            for (const char* step : {"DICTATION: STOP", "KEY UP", "stopAndProcess", "Audio restored",
                                     "wav size", "Transcribing..."})
                if (auto at = log.when(step)) std::printf("  %-20s %6.1f\n", step, ms(keyUp, *at));
            std::printf("  %-20s %6.1f\n", "first upload byte", ms(keyUp, upload->firstByte));
        }
        if (i == 2) {
            std::printf("steps after the polishing reply's last byte (ms):\n");
            for (const char* step : {"POLISHED: ", "PasteService: text copied"})
                if (auto at = log.when(step))
                    std::printf("  %-26s %6.1f\n", step, ms(polish->lastReplyByte, *at));
            std::printf("  %-26s %6.1f\n", "Ctrl+V posted", ms(polish->lastReplyByte, keys->posted.back()));
        }
        pasteDelays.push_back(ms(polish->lastReplyByte, keys->posted.back()));
        if (i == 0) firstUpload = ms(keyUp, upload->firstByte);
        if (i > 1) shortUploads.push_back(ms(keyUp, upload->firstByte));
        spin(500);
    }

    std::printf(
        "key-up to first upload byte:   %.1f ms (60 s recording, %zu bytes uploaded); aim: under 5 ms\n",
        upload60, upload60Bytes);
    std::printf("key-up to first upload byte:   %.1f ms median of %zu 2 s recordings\n", median(shortUploads),
                shortUploads.size());
    std::printf("key-up to first upload byte:   %.1f ms for the process's first request (2 s recording); "
                "aim: under 5 ms\n",
                firstUpload);
    if (!captureStarts.empty())
        std::printf(
            "key-down to capture running:   %.1f ms median of %zu (\"AudioEngine started OK\"; the first "
            "buffer follows one capture period later, see bench_audiorecorder); aim: first buffer under "
            "30 ms\n",
            median(captureStarts), captureStarts.size());
    const auto range = [](const std::vector<double>& v) {
        char text[96];
        std::snprintf(text, sizeof text, "%.1f .. %.1f ms over %zu recordings",
                      *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()), v.size());
        return std::string(text);
    };
    std::printf(
        "key-down to first sample made: %.1f ms median (%s; from the counter in the uploaded samples)\n",
        median(firstSamples), range(firstSamples).c_str());
    std::printf("key-up to last sample made:    %.1f ms median (%s)\n", median(lastSamples),
                range(lastSamples).c_str());
    std::printf("recordings contiguous:         %zu of %zu; writes to the FIFO that waited: %d%s\n",
                contiguous, holds.size(), microphone.waits(),
                microphone.failed() ? " (and the writing failed)" : "");
    std::printf(
        "polish reply to Ctrl+V posted: %.1f ms median, %.1f ms max of %zu (includes the 50 ms pause)\n",
        median(pasteDelays), *std::max_element(pasteDelays.begin(), pasteDelays.end()), pasteDelays.size());
    return 0;
}
