#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for client tests.
//
//   LocalHttpServer server;                          // listens on a free port at once
//   Endpoints::get().groq = server.url();            // "http://127.0.0.1:<port>"
//   server.enqueue({200, "hello\n"});                // answers, in order of arrival
//   ... run the client ...
//   QCOMPARE(server.requests().size(), 1);
//   const auto& r = server.requests().first();       // method, path, headers, body
//   QCOMPARE(r.header("content-type"), "application/json");
//
// Every request is recorded, whole (Content-Length or chunked bodies), before
// it is answered. The answer is, in this order of precedence: the handler set
// with setHandler(), else the next queued response, else 404 "no scripted
// response". A response made with LocalHttpResponse::never() is not answered:
// the connection stays open and silent (for timeout tests) until the test
// answers it with answerHeld(), if it does; one with cutAfter
// set breaks off part-way through its body; one made with endless() streams
// its piece again and again (chunked) until the client closes or a limit the
// test sets is reached, so a client that reads without a bound is seen
// (streamsEnded()); at the limit the server ends its side and waits for the
// client to close. One made with trickle() sends its piece as one chunk every
// so often and never ends: only the client's close stops it (streamsEnded()
// again), so a client with no time limit of its own is seen. Each answer
// carries "Connection: close" and the connection is closed after it.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

struct LocalHttpRequest {
    QByteArray method;                            // "POST"
    QByteArray path;                              // "/v1/messages?x=1" (query included)
    QList<QPair<QByteArray, QByteArray>> headers; // as sent, in order
    QByteArray body;                              // de-chunked

    // The value of the first header of that name (case-insensitive), or a null array.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const { return !header(name).isNull(); }
};

struct LocalHttpResponse {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers; // Content-Length and Connection are added
    bool silent = false;                          // accept, read, never answer
    qsizetype cutAfter = -1; // >= 0: announce the whole body, send only this many bytes, close
    qint64 streamLimit = -1; // >= 0: `body` sent as chunks again and again, at most this many bytes
    int trickleMs = 0;       // > 0: `body` sent as a chunk this often, without end

    LocalHttpResponse() = default;
    LocalHttpResponse(int s, QByteArray b = {}, QList<QPair<QByteArray, QByteArray>> h = {})
        : status(s), body(std::move(b)), headers(std::move(h)) {}
    static LocalHttpResponse never() {
        LocalHttpResponse r;
        r.silent = true;
        return r;
    }
    // A peer that never stops: `piece` (not empty) until the client closes,
    // or `limit` bytes have gone and the body ends properly.
    static LocalHttpResponse endless(int status, QByteArray piece, qint64 limit,
                                     QList<QPair<QByteArray, QByteArray>> headers = {}) {
        LocalHttpResponse r(status, std::move(piece), std::move(headers));
        r.streamLimit = limit;
        return r;
    }
    // A peer that keeps its reply going with a little now and then: `piece`
    // (not empty) at once and every `everyMs` after, until the client closes.
    static LocalHttpResponse trickle(int status, QByteArray piece, int everyMs,
                                     QList<QPair<QByteArray, QByteArray>> headers = {}) {
        LocalHttpResponse r(status, std::move(piece), std::move(headers));
        r.trickleMs = everyMs;
        return r;
    }
    static LocalHttpResponse json(int status, const QByteArray& body) {
        return {status, body, {{"Content-Type", "application/json"}}};
    }
};

class LocalHttpServer : public QObject {
    Q_OBJECT
  public:
    explicit LocalHttpServer(QObject* parent = nullptr);
    ~LocalHttpServer() override;

    quint16 port() const { return server_.serverPort(); }
    QString url() const; // "http://127.0.0.1:<port>", no trailing slash

    void enqueue(LocalHttpResponse response) { queue_.append(std::move(response)); }
    void setHandler(std::function<LocalHttpResponse(const LocalHttpRequest&)> handler) {
        handler_ = std::move(handler);
    }

    const QList<LocalHttpRequest>& requests() const { return requests_; }
    // Requests held unanswered by never(), on connections still open.
    int heldCount() const;
    // Answers the request held longest; false when none is held.
    bool answerHeld(const LocalHttpResponse& response);
    void clear() { requests_.clear(); }
    // Connections accepted so far (a silent server still counts them).
    int connectionCount() const { return connections_; }
    // For each endless() answer that has ended (the client has closed the
    // connection, after the last chunk or before it), the body bytes it had
    // handed to the connection by then.
    const QList<qint64>& streamsEnded() const { return streamsEnded_; }

  signals:
    void requestReceived(const LocalHttpRequest& request);
    void streamEnded(qint64 sent);

  private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const LocalHttpRequest& request);
    void respond(QTcpSocket* socket, const LocalHttpResponse& r);
    void startStream(QTcpSocket* socket, const QByteArray& head, const LocalHttpResponse& r);
    void pump(QTcpSocket* socket, Connection* c);
    void trickle(QTcpSocket* socket);
    void endStream(Connection* c);

    QTcpServer server_;
    QList<LocalHttpResponse> queue_;
    std::function<LocalHttpResponse(const LocalHttpRequest&)> handler_;
    QList<LocalHttpRequest> requests_;
    QHash<QTcpSocket*, Connection*> state_;
    QList<QTcpSocket*> held_; // oldest first; a socket leaves it as it disconnects
    int connections_ = 0;
    QList<qint64> streamsEnded_;
};
