#pragma once

#include "base/ServiceError.h"

#include "platform/HttpTransport.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

// One HTTP exchange, on the main thread. The network stack is the module
// "network" (platform/HttpTransport.h), loaded at the first request or warm-up;
// without it every request fails with a NetworkError saying so.
struct HttpReply {
    int status = 0;
    QByteArray body;                       // read whole, up to the request's bound
    QHash<QByteArray, QByteArray> headers; // names lower-cased
};

// A request whose reply body went to a sink piece by piece as it arrived.
struct HttpDownload {
    int status = 0;
    QList<QUrl> addresses; // the address asked for, then each redirect followed, in order
    bool stopped = false;  // the sink refused a piece and the transfer was ended there
};

// How long one exchange may take: `idle` without any data moving, `total`
// from its start to its end however the data moves (so a peer that sends a
// byte now and then is ended too); 0 is no such limit. Both fail the exchange
// as a NetworkError (Timeout). It has a constructor for the reason HttpRequest
// has one.
struct HttpTimeouts {
    HttpTimeouts(std::chrono::milliseconds idleTimeout, std::chrono::milliseconds timeLimit)
        : idle(idleTimeout), total(timeLimit) {}

    std::chrono::milliseconds idle;
    std::chrono::milliseconds total;
};

// A transport failure: no HTTP status came back. The description is meant for
// the user; for offline, refused, DNS and timeout failures it contains the word
// "network" or "connection".
class NetworkError : public ServiceError {
  public:
    // Quit: ended, or never sent, because the app is quitting; no answer about the peer.
    enum class Kind { Offline, Refused, HostNotFound, Timeout, Cancelled, TooLarge, Quit, Other };
    NetworkError(Kind kind, const QString& description) : ServiceError(description), kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

namespace Http {
// Sends the request within `timeouts`. The body is implicitly shared, never
// copied. Throws NetworkError on transport failure; any HTTP status is a
// reply. A reply body of more than `maxBodyBytes` ends the exchange as soon as
// it shows, with a NetworkError (TooLarge): every reply is read with a bound.
QCoro::Task<HttpReply> send(HttpRequest request, QByteArray method, QByteArray body, HttpTimeouts timeouts,
                            qint64 maxBodyBytes);

// The same with a body made of parts sent one after the other, none of them
// copied into one buffer first (a recording between a form's head and tail).
QCoro::Task<HttpReply> sendParts(HttpRequest request, QByteArray method, QList<QByteArray> bodyParts,
                                 HttpTimeouts timeouts, qint64 maxBodyBytes);

// A GET for the status and headers alone: no body is read, the exchange ends
// as soon as the head is in. Throws NetworkError like send().
QCoro::Task<HttpReply> probe(HttpRequest request, HttpTimeouts timeouts);

// Fetches a body too large to hold in memory: every piece is handed to `sink`
// as it arrives (redirects are followed, never to a less safe scheme). A sink
// answering false ends the transfer. Throws NetworkError like send(), also
// when the connection breaks before the body is complete.
QCoro::Task<HttpDownload> download(HttpRequest request, std::function<bool(QByteArrayView)> sink,
                                   HttpTimeouts timeouts);
// The same for any method, with a request body (a reply that streams its progress).
QCoro::Task<HttpDownload> stream(HttpRequest request, QByteArray method, QByteArray body,
                                 std::function<bool(QByteArrayView)> sink, HttpTimeouts timeouts);

// "8 MB", "64 KB", "100 bytes": a bound as a reply's error names it.
QString sizeText(qint64 bytes);

// Opens a connection to host:port (TLS included when `encrypted`) ahead of a
// request. Returns at once: a first call loads the network module on a worker
// thread and opens the connection on the main thread after.
void warmUp(const QString& host, quint16 port, bool encrypted);

// False for a value that would break the header block (CR, LF, NUL): such a
// value, e.g. a pasted key with a line break, must not be sent.
bool isSafeHeaderValue(const QByteArray& value);
} // namespace Http
