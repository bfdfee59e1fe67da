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
    QByteArray body;                       // read whole
    QHash<QByteArray, QByteArray> headers; // names lower-cased
};

// A GET whose body went to a sink piece by piece as it arrived.
struct HttpDownload {
    int status = 0;
    QList<QUrl> addresses; // the address asked for, then each redirect followed, in order
    bool stopped = false;  // the sink refused a piece and the transfer was ended there
};

// A transport failure: no HTTP status came back. The description is meant for
// the user; for offline, refused, DNS and timeout failures it contains the word
// "network" or "connection".
class NetworkError : public ServiceError {
  public:
    enum class Kind { Offline, Refused, HostNotFound, Timeout, Cancelled, Other };
    NetworkError(Kind kind, const QString& description) : ServiceError(description), kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

namespace Http {
// Sends the request; `idleTimeout` ends it when no data moves for that long
// (0 = no timeout of our own). The body is implicitly shared, never copied.
// Throws NetworkError on transport failure; any HTTP status is a reply.
QCoro::Task<HttpReply> send(HttpRequest request, QByteArray method, QByteArray body,
                            std::chrono::milliseconds idleTimeout);

// The same with a body made of parts sent one after the other, none of them
// copied into one buffer first (a recording between a form's head and tail).
QCoro::Task<HttpReply> sendParts(HttpRequest request, QByteArray method, QList<QByteArray> bodyParts,
                                 std::chrono::milliseconds idleTimeout);

// Fetches a body too large to hold in memory: every piece is handed to `sink`
// as it arrives (redirects are followed, never to a less safe scheme). A sink
// answering false ends the transfer. Throws NetworkError like send(), also
// when the connection breaks before the body is complete.
QCoro::Task<HttpDownload> download(HttpRequest request, std::function<bool(QByteArrayView)> sink,
                                   std::chrono::milliseconds idleTimeout);

// Opens a connection to host:port (TLS included when `encrypted`) ahead of a
// request. Returns at once: a first call loads the network module on a worker
// thread and opens the connection on the main thread after.
void warmUp(const QString& host, quint16 port, bool encrypted);

// False for a value that would break the header block (CR, LF, NUL): such a
// value, e.g. a pasted key with a line break, must not be sent.
bool isSafeHeaderValue(const QByteArray& value);
} // namespace Http
