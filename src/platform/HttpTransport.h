#pragma once

#include "platform/ModuleRoot.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <utility>

// What goes on the wire before the body: the address and the headers in the
// order they are sent. It has a constructor on purpose: GCC 12 destroys a
// braced aggregate temporary inside a co_await operand at the wrong address,
// and a request is the argument most often built in place.
struct HttpRequest {
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    HttpRequest(QUrl address, Headers headerList = {})
        : url(std::move(address)), headers(std::move(headerList)) {}

    QUrl url;
    Headers headers;
};

// HTTP over the network stack, in the module "network" (platform/linux/network),
// which alone links the network libraries: a process loads them only at its
// first request or connection warm-up. Header-only, as the app and the module
// share nothing else; nothing is thrown across it, and every call is made on
// the main thread, which also runs every callback.
class HttpTransport {
  public:
    // The end of one exchange.
    struct Outcome {
        // Why no HTTP status came back.
        enum class Failure {
            None, // `status` and the rest hold the reply
            Refused,
            HostNotFound,
            Timeout,      // the connection timed out
            Cancelled,    // ended before its end: by the idle timeout, or a sink refusing a piece
            TimeLimit,    // still under way at the exchange's time limit, and ended there
            NoConnection, // still waiting for a connection to the server at the time limit
            RemoteClosed,
            Offline,
            Tls,
            Unknown,  // the network stack named no cause
            TooLarge, // the body passed the exchange's bound; `status` and `headers` are as received
            Quit,     // ended, or never begun, because the app is quitting
            Other,
        };
        Failure failure = Failure::Other;
        QString detail; // the network stack's own text for a failure
        int status = 0;
        QByteArray body;                              // read whole (none for a stream)
        QList<QPair<QByteArray, QByteArray>> headers; // as received
    };
    using Done = std::function<void(Outcome)>;

    virtual ~HttpTransport() = default;

    // `idleTimeoutMs` ends an exchange when no data moves for that long once
    // its request is under way (not while it waits for a free connection);
    // `timeLimitMs` ends it that long after it began, however its data moves
    // (a peer that sends a byte now and then never trips the idle timeout);
    // 0 is no such limit.
    // A body that is empty for GET or HEAD is not sent at all. A reply body of
    // more than `maxBodyBytes` (announced or received) ends the exchange as
    // TooLarge as soon as that shows, so a peer that streams without end costs
    // no more memory than the bound; 0 reads no body at all: the exchange ends
    // as soon as the status and headers are in.
    virtual void send(const HttpRequest& request, const QByteArray& method, const QByteArray& body,
                      int idleTimeoutMs, int timeLimitMs, qint64 maxBodyBytes, Done done) = 0;
    // The body is the parts one after the other, none copied into one buffer.
    virtual void sendParts(const HttpRequest& request, const QByteArray& method, QList<QByteArray> parts,
                           int idleTimeoutMs, int timeLimitMs, qint64 maxBodyBytes, Done done) = 0;
    // A request whose reply body goes to `sink` piece by piece as it arrives;
    // `redirected` hears each redirect followed (never to a less safe scheme).
    // A sink answering false ends the exchange and hears no more.
    virtual void stream(const HttpRequest& request, const QByteArray& method, const QByteArray& body,
                        int idleTimeoutMs, int timeLimitMs, std::function<bool(QByteArrayView)> sink,
                        std::function<void(const QUrl&)> redirected, Done done) = 0;
    // Opens a connection to host:port (TLS included when `encrypted`) for the
    // next request there to take. Returns at once.
    virtual void warmUp(const QString& host, quint16 port, bool encrypted) = 0;

    // When the application is about to quit, every exchange under way ends at
    // once as Quit, and so does one begun after that: a quit never waits on a
    // peer, and a caller awaiting an exchange is resumed and runs to its end
    // while the application object still exists.

    // The module's file is lib<moduleName>.so.
    static constexpr const char* moduleName = "network";
};

using HttpTransportModule = ModuleRoot<HttpTransport>;
#define BRINDLEWAVE_HTTP_TRANSPORT_IID "org.brindlewave.HttpTransport/4"
Q_DECLARE_INTERFACE(HttpTransportModule, BRINDLEWAVE_HTTP_TRANSPORT_IID)
