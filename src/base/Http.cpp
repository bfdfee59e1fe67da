/*
 * Turns the exchanges of a transport from a loadable network module into QCoro tasks. Each call
 * checks the headers, fetches the transport (throwing NetworkError when it is missing), and awaits
 * one exchange through Exchange, which resumes the coroutine from the transport's completion
 * callback. The outcome then becomes an HttpReply or HttpDownload, or is thrown as a NetworkError
 * with a readable message. warmUp prepares a connection ahead of time and keeps the first, slow
 * module load off the main thread.
 */
#include "base/Http.h"

#include "base/MainThread.h"
#include "base/ModuleLoader.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <atomic>
#include <coroutine>

namespace {

using Outcome = HttpTransport::Outcome;

// Set after any first call of transport(), from any thread; warmUp reads it to tell whether a call
// could still have to load the module.
std::atomic<bool> loadTried{false};

// The network module's transport, loaded at the first call (from any thread);
// nullptr when the module is missing (the loader logs why, once).
HttpTransport* transport() {
    // A function-local static is initialized once and thread-safely, so every later call returns
    // the same pointer, nullptr included.
    static HttpTransport* const loaded = ModuleLoader::create<HttpTransport>();
    loadTried = true;
    return loaded;
}

HttpTransport& requireTransport() {
    HttpTransport* t = transport();
    if (!t)
        throw NetworkError(NetworkError::Kind::Other,
                           QStringLiteral("Network requests are not available: the network module could "
                                          "not be loaded"));
    return *t;
}

double secondsOf(std::chrono::milliseconds time) {
    return time.count() / 1000.0;
}

int msOf(std::chrono::milliseconds time) {
    return static_cast<int>(time.count());
}

// maxBodyBytes only fills in the TooLarge message, so callers without a body limit leave it at 0.
NetworkError toNetworkError(const Outcome& outcome, HttpTimeouts timeouts, qint64 maxBodyBytes = 0) {
    using K = NetworkError::Kind;
    using F = Outcome::Failure;
    const QString& detail = outcome.detail;
    switch (outcome.failure) {
    case F::Refused:
        return {K::Refused, QStringLiteral("Could not connect to the server: the connection was refused")};
    case F::HostNotFound:
        return {K::HostNotFound,
                QStringLiteral("The server could not be found: check your network connection")};
    case F::Timeout:
        return {K::Timeout, QStringLiteral("The network connection timed out")};
    case F::Cancelled:
        // The idle timeout ends the reply as "cancelled"; nothing else here cancels.
        if (timeouts.idle.count() > 0)
            return {K::Timeout, QStringLiteral("The request timed out: no data moved over the network "
                                               "connection for %1 s")
                                    .arg(secondsOf(timeouts.idle))};
        // Without an idle timeout set, a cancellation is reported as one.
        return {K::Cancelled, QStringLiteral("The network request was cancelled")};
    case F::TimeLimit:
        return {K::Timeout, QStringLiteral("The request timed out: the network exchange with the server "
                                           "took longer than %1 s")
                                .arg(secondsOf(timeouts.total))};
    case F::NoConnection:
        return {K::Timeout, QStringLiteral("The request timed out: it never got a connection to the server "
                                           "within %1 s")
                                .arg(secondsOf(timeouts.total))};
    case F::RemoteClosed:
        return {K::Other, QStringLiteral("The network connection was lost")};
    case F::Offline:
        return {K::Offline, QStringLiteral("The network connection appears to be offline")};
    case F::Tls:
        return {K::Other, QStringLiteral("A secure connection to the server could not be made: ") + detail};
    case F::Unknown:
        return {K::Other, QStringLiteral("Network error: ") + detail};
    case F::Quit:
        return {K::Quit, QStringLiteral("The network request was ended: the app is quitting")};
    case F::TooLarge:
        return {
            K::TooLarge,
            QStringLiteral("The server's reply was too large (over %1)").arg(Http::sizeText(maxBodyBytes))};
    default:
        return {K::Other, QStringLiteral("Network connection error: ") + detail};
    }
}

// Awaits one exchange of the transport: `start` begins it with the callback
// that resumes the caller.
template <class Start> struct Exchange {
    explicit Exchange(Start s) : start(std::move(s)) {}
    Start start;
    Outcome outcome;
    bool await_ready() const noexcept { return false; }
    // The callback captures this; the Exchange lives in the suspended coroutine's frame, so it is
    // still there when the transport calls back.
    void await_suspend(std::coroutine_handle<> caller) {
        start([this, caller](Outcome o) {
            // The outcome is stored before resuming, because await_resume hands it over as soon as
            // the caller continues.
            outcome = std::move(o);
            caller.resume();
        });
    }
    Outcome await_resume() { return std::move(outcome); }
};

// Last guard for every caller: a value with a line break (a pasted key) would
// add headers of its own to the request.
void checkHeaders(const HttpRequest& request) {
    // Checked before any transport is fetched, so a rejected request sends nothing.
    for (const auto& header : request.headers)
        if (!Http::isSafeHeaderValue(header.second))
            throw NetworkError(
                NetworkError::Kind::Other,
                QStringLiteral("A request header holds a line break: check your API keys in Settings"));
}

HttpReply toReply(Outcome outcome, HttpTimeouts timeouts, qint64 maxBodyBytes) {
    // Every transport failure becomes an exception; only a finished exchange, whatever its HTTP
    // status, becomes a reply.
    if (outcome.failure != Outcome::Failure::None) throw toNetworkError(outcome, timeouts, maxBodyBytes);
    HttpReply out;
    out.status = outcome.status;
    out.body = std::move(outcome.body);
    // Names are stored in lowercase, so callers look headers up by their lowercase name.
    for (const auto& [name, value] : outcome.headers)
        out.headers.insert(name.toLower(), value);
    return out;
}

} // namespace

namespace Http {

QCoro::Task<HttpReply> send(HttpRequest request, QByteArray method, QByteArray body, HttpTimeouts timeouts,
                            qint64 maxBodyBytes) {
    checkHeaders(request);
    HttpTransport& t = requireTransport();
    // The lambda captures the parameters by reference; they live in the coroutine frame, which
    // outlives the suspended exchange.
    Exchange exchange([&](HttpTransport::Done done) {
        t.send(request, method, body, msOf(timeouts.idle), msOf(timeouts.total), maxBodyBytes,
               std::move(done));
    });
    Outcome outcome = co_await exchange;
    co_return toReply(std::move(outcome), timeouts, maxBodyBytes);
}

QCoro::Task<HttpReply> sendParts(HttpRequest request, QByteArray method, QList<QByteArray> bodyParts,
                                 HttpTimeouts timeouts, qint64 maxBodyBytes) {
    checkHeaders(request);
    HttpTransport& t = requireTransport();
    Exchange exchange([&](HttpTransport::Done done) {
        t.sendParts(request, method, std::move(bodyParts), msOf(timeouts.idle), msOf(timeouts.total),
                    maxBodyBytes, std::move(done));
    });
    Outcome outcome = co_await exchange;
    co_return toReply(std::move(outcome), timeouts, maxBodyBytes);
}

QCoro::Task<HttpReply> probe(HttpRequest request, HttpTimeouts timeouts) {
    checkHeaders(request);
    HttpTransport& t = requireTransport();
    Exchange exchange([&](HttpTransport::Done done) {
        // A body limit of 0 bytes ends the exchange as TooLarge once a body arrives, which is
        // turned into success below, so a probe gives status and headers.
        t.send(request, "GET", QByteArray(), msOf(timeouts.idle), msOf(timeouts.total), 0, std::move(done));
    });
    Outcome outcome = co_await exchange;
    // A body cut off unread is what was asked for.
    if (outcome.failure == Outcome::Failure::TooLarge) outcome.failure = Outcome::Failure::None;
    co_return toReply(std::move(outcome), timeouts, 0);
}

QCoro::Task<HttpDownload> download(HttpRequest request, std::function<bool(QByteArrayView)> sink,
                                   HttpTimeouts timeouts) {
    co_return co_await stream(std::move(request), "GET", QByteArray(), std::move(sink), timeouts);
}

QCoro::Task<HttpDownload> stream(HttpRequest request, QByteArray method, QByteArray body,
                                 std::function<bool(QByteArrayView)> sink, HttpTimeouts timeouts) {
    checkHeaders(request);
    HttpTransport& t = requireTransport();
    HttpDownload out;
    // The request's own address comes first; each redirect target is appended by the transport's
    // second callback.
    out.addresses.append(request.url);
    Exchange exchange([&](HttpTransport::Done done) {
        t.stream(
            request, method, body, msOf(timeouts.idle), msOf(timeouts.total),
            [&](QByteArrayView piece) {
                // A false from the sink stops the transfer, and out.stopped records that the stop
                // was the caller's own.
                if (sink(piece)) return true;
                out.stopped = true;
                return false;
            },
            [&out](const QUrl& next) { out.addresses.append(next); }, std::move(done));
    });
    const Outcome outcome = co_await exchange;
    // A stopped stream returns without a status and without throwing, whatever failure the
    // transport reported for the stop.
    if (out.stopped) co_return out;
    // No body limit applies here, so the TooLarge message would use the default of 0.
    if (outcome.failure != Outcome::Failure::None) throw toNetworkError(outcome, timeouts);
    out.status = outcome.status;
    co_return out;
}

QString sizeText(qint64 bytes) {
    // The largest unit is used only for an exact multiple: 3145728 gives "3 MB", while 1536 gives
    // "1536 bytes".
    if (bytes >= (1LL << 30) && bytes % (1LL << 30) == 0) return QStringLiteral("%1 GB").arg(bytes >> 30);
    if (bytes >= (1 << 20) && bytes % (1 << 20) == 0) return QStringLiteral("%1 MB").arg(bytes >> 20);
    if (bytes >= (1 << 10) && bytes % (1 << 10) == 0) return QStringLiteral("%1 KB").arg(bytes >> 10);
    return QStringLiteral("%1 bytes").arg(bytes);
}

void warmUp(const QString& host, quint16 port, bool encrypted) {
    // Once a load was tried, transport() returns at once, so the warm-up runs on the calling
    // thread.
    if (loadTried) {
        if (HttpTransport* t = transport()) t->warmUp(host, port, encrypted);
        return;
    }
    // The first load reads the network libraries from disk: not on the main
    // thread, where a key-down is waiting for its capture to start.
    QCoreApplication* app = QCoreApplication::instance();
    // The pool thread only does the load; the warm-up itself is posted back to the application's
    // thread, and it is skipped when the module is missing.
    QThreadPool::globalInstance()->start([app, host, port, encrypted] {
        if (!transport()) return;
        MainThread::post(app, [host, port, encrypted] { transport()->warmUp(host, port, encrypted); });
    });
}

// CR and LF would end the header line early; NUL is refused as well.
bool isSafeHeaderValue(const QByteArray& value) {
    return !value.contains('\r') && !value.contains('\n') && !value.contains('\0');
}

} // namespace Http
