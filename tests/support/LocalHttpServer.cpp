#include "LocalHttpServer.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

namespace {
QByteArray reasonFor(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 529:
        return "Overloaded";
    default:
        return "Status";
    }
}
} // namespace

QByteArray LocalHttpRequest::header(const QByteArray& name) const {
    for (const auto& [n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

// Parsing state of one connection: the bytes not yet consumed, and the
// request whose head has been read.
struct LocalHttpServer::Connection {
    QByteArray buffer;
    bool haveHead = false;
    bool chunked = false;
    qint64 contentLength = 0;
    bool done = false; // answered or silent: further bytes are ignored
    LocalHttpRequest request;
    // An endless() answer under way.
    bool streaming = false;
    QByteArray piece;
    qint64 limit = 0;
    qint64 sent = 0;
    QElapsedTimer since; // when the stream began: it is paced from there
    bool pumpPlanned = false;
    bool finishing = false; // its last chunk queued: half-closed once written
    QTimer* pace = nullptr; // a trickle() answer's beat; it goes with the socket
};

namespace {
// An endless answer goes no faster than this: a peer that sends without end,
// not one that floods the loopback faster than a test process (client and
// server in one thread) can serve both ends on a loaded machine.
constexpr qint64 streamBytesPerMs = 128 << 10;

QByteArray chunk(const QByteArray& piece) {
    return QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
}
} // namespace

LocalHttpServer::LocalHttpServer(QObject* parent) : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, &LocalHttpServer::onNewConnection);
    server_.listen(QHostAddress::LocalHost, 0);
}

LocalHttpServer::~LocalHttpServer() {
    for (auto it = state_.begin(); it != state_.end(); ++it) {
        if (it.value()->pace) it.value()->pace->stop();
        it.key()->disconnect(this);
        it.key()->abort();
        delete it.value();
    }
}

QString LocalHttpServer::url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void LocalHttpServer::onNewConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        ++connections_;
        state_.insert(socket, new Connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
            Connection* c = state_.value(socket);
            if (!c || !c->streaming || c->pace) return;
            if (!c->finishing)
                pump(socket, c);
            else if (socket->bytesToWrite() == 0)
                ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            held_.removeAll(socket);
            Connection* c = state_.take(socket);
            if (c && c->pace) c->pace->stop();
            if (c) endStream(c);
            delete c;
            socket->deleteLater();
        });
    }
}

void LocalHttpServer::onReadyRead(QTcpSocket* socket) {
    Connection* c = state_.value(socket);
    if (!c) return;
    c->buffer.append(socket->readAll());
    if (c->done) {
        c->buffer.clear();
        return;
    }

    if (!c->haveHead) {
        const qsizetype end = c->buffer.indexOf("\r\n\r\n");
        if (end < 0) return;
        const QList<QByteArray> lines = c->buffer.left(end).split('\n');
        c->buffer.remove(0, end + 4);
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        c->request.method = first.value(0);
        c->request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) continue;
            c->request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
        }
        c->haveHead = true;
        c->chunked = c->request.header("transfer-encoding").toLower().contains("chunked");
        c->contentLength = c->request.header("content-length").toLongLong();
        if (c->request.header("expect").toLower() == "100-continue")
            socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    }

    if (c->chunked) {
        // Consume whole chunks; the request ends at the zero-size chunk and its trailer.
        for (;;) {
            const qsizetype lineEnd = c->buffer.indexOf("\r\n");
            if (lineEnd < 0) return;
            bool ok = false;
            const qint64 size = c->buffer.left(lineEnd).split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok) return;
            if (size == 0) {
                if (c->buffer.indexOf("\r\n\r\n", lineEnd) < 0) return; // trailer not complete yet
                break;
            }
            if (c->buffer.size() < lineEnd + 2 + size + 2) return;
            c->request.body.append(c->buffer.constData() + lineEnd + 2, size);
            c->buffer.remove(0, lineEnd + 2 + size + 2);
        }
    } else if (c->buffer.size() < c->contentLength) {
        return;
    } else {
        c->request.body = c->buffer.left(c->contentLength);
    }
    c->buffer.clear();
    c->done = true;
    requests_.append(c->request);
    emit requestReceived(c->request);
    answer(socket, c->request);
}

void LocalHttpServer::answer(QTcpSocket* socket, const LocalHttpRequest& request) {
    LocalHttpResponse r;
    if (handler_)
        r = handler_(request);
    else if (!queue_.isEmpty())
        r = queue_.takeFirst();
    else
        r = LocalHttpResponse(404, "no scripted response");
    if (r.silent) {
        held_.append(socket);
        return;
    }
    respond(socket, r);
}

int LocalHttpServer::heldCount() const {
    return int(held_.size());
}

bool LocalHttpServer::answerHeld(const LocalHttpResponse& response) {
    if (held_.isEmpty()) return false;
    respond(held_.takeFirst(), response);
    return true;
}

void LocalHttpServer::respond(QTcpSocket* socket, const LocalHttpResponse& r) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reasonFor(r.status) + "\r\n";
    for (const auto& [n, v] : r.headers)
        out += n + ": " + v + "\r\n";
    if ((r.streamLimit >= 0 || r.trickleMs > 0) && !r.body.isEmpty()) {
        startStream(socket, out, r);
        return;
    }
    out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\nConnection: close\r\n\r\n";
    out += r.cutAfter >= 0 ? r.body.left(r.cutAfter) : r.body;
    socket->write(out);
    socket->disconnectFromHost();
}

void LocalHttpServer::startStream(QTcpSocket* socket, const QByteArray& head, const LocalHttpResponse& r) {
    socket->write(head + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
    Connection* c = state_.value(socket);
    c->streaming = true;
    c->piece = r.body;
    c->limit = r.streamLimit;
    c->since.start();
    if (r.trickleMs <= 0) {
        pump(socket, c);
        return;
    }
    c->pace = new QTimer(socket);
    c->pace->setInterval(r.trickleMs);
    connect(c->pace, &QTimer::timeout, socket, [this, socket] { trickle(socket); });
    c->pace->start();
    trickle(socket);
}

void LocalHttpServer::trickle(QTcpSocket* socket) {
    Connection* c = state_.value(socket);
    if (!c) return;
    socket->write(chunk(c->piece));
    c->sent += c->piece.size();
}

// Keeps a few hundred KB queued on the connection, at its pace at most, so the stream goes only as
// fast as the client takes it, and notices a client that has gone.
void LocalHttpServer::pump(QTcpSocket* socket, Connection* c) {
    if (c->finishing) return;
    const qint64 allowed = (c->since.elapsed() + 1) * streamBytesPerMs;
    while (c->sent < c->limit && c->sent < allowed && socket->bytesToWrite() < (256 << 10)) {
        const QByteArray piece = c->piece.left(c->limit - c->sent);
        socket->write(chunk(piece));
        c->sent += piece.size();
    }
    if (c->sent < c->limit) {
        // Ahead of its pace: go on a little later, unless the queued bytes' being written does first.
        if (c->sent >= allowed && !c->pumpPlanned) {
            c->pumpPlanned = true;
            QTimer::singleShot(2, this, [this, socket = QPointer<QTcpSocket>(socket)] {
                Connection* now = socket ? state_.value(socket) : nullptr;
                if (!now) return;
                now->pumpPlanned = false;
                if (now->streaming) pump(socket, now);
            });
        }
        return;
    }
    // The stream ends when the client closes its end, after the last chunk or
    // before: by then the client's network thread is done with the connection.
    socket->write("0\r\n\r\n");
    c->finishing = true;
}

void LocalHttpServer::endStream(Connection* c) {
    if (!c->streaming) return;
    c->streaming = false;
    streamsEnded_.append(c->sent);
    emit streamEnded(c->sent);
}
