#include "platform/linux/network/QtHttpTransport.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

using Outcome = HttpTransport::Outcome;

QNetworkRequest toQt(const HttpRequest& request, int idleTimeoutMs) {
    QNetworkRequest out(request.url);
    for (const auto& [name, value] : request.headers)
        out.setRawHeader(name, value);
    out.setTransferTimeout(idleTimeoutMs);
    return out;
}

Outcome::Failure failureOf(QNetworkReply::NetworkError e) {
    using F = Outcome::Failure;
    switch (e) {
    case QNetworkReply::ConnectionRefusedError:
        return F::Refused;
    case QNetworkReply::HostNotFoundError:
        return F::HostNotFound;
    case QNetworkReply::TimeoutError:
        return F::Timeout;
    case QNetworkReply::OperationCanceledError:
        return F::Cancelled;
    case QNetworkReply::RemoteHostClosedError:
        return F::RemoteClosed;
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return F::Offline;
    case QNetworkReply::SslHandshakeFailedError:
        return F::Tls;
    case QNetworkReply::UnknownNetworkError:
        return F::Unknown;
    default:
        return F::Other;
    }
}

// The end of a finished reply. Errors below 200 belong to the connection or a
// proxy: whatever status arrived, the body is incomplete and must not be taken
// for a reply.
Outcome outcomeOf(QNetworkReply& reply, bool readBody) {
    Outcome out;
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError e = reply.error();
    if (!status.isValid() || (e != QNetworkReply::NoError && static_cast<int>(e) < 200)) {
        out.failure = failureOf(e);
        out.detail = reply.errorString();
        return out;
    }
    out.failure = Outcome::Failure::None;
    out.status = status.toInt();
    if (readBody) out.body = reply.readAll();
    out.headers = reply.rawHeaderPairs();
    return out;
}

// Hands the reply's end to `done` and lets the reply go.
void finishWith(QNetworkReply* reply, HttpTransport::Done done) {
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
        reply->deleteLater();
        done(outcomeOf(*reply, true));
    });
}

// A read-only, seekable device over byte arrays laid end to end. The arrays
// are shared, not copied; the network stack reads them piece by piece.
class PartsDevice : public QIODevice {
  public:
    explicit PartsDevice(QList<QByteArray> parts) : parts_(std::move(parts)) {
        for (const QByteArray& p : parts_)
            size_ += p.size();
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return size_; }

  protected:
    qint64 readData(char* out, qint64 max) override {
        qint64 done = 0;
        qint64 at = pos();
        for (const QByteArray& p : parts_) {
            if (done == max) break;
            if (at >= p.size()) {
                at -= p.size();
                continue;
            }
            const qint64 n = std::min<qint64>(p.size() - at, max - done);
            std::memcpy(out + done, p.constData() + at, size_t(n));
            done += n;
            at = 0;
        }
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    QList<QByteArray> parts_;
    qint64 size_ = 0;
};

} // namespace

QNetworkAccessManager& QtHttpTransport::manager() {
    // Lives as long as the application object.
    if (!manager_) manager_ = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager_;
}

void QtHttpTransport::send(const HttpRequest& request, const QByteArray& method, const QByteArray& body,
                           int idleTimeoutMs, Done done) {
    const QNetworkRequest r = toQt(request, idleTimeoutMs);
    QNetworkReply* reply = body.isEmpty() && (method == "GET" || method == "HEAD")
                               ? manager().sendCustomRequest(r, method)
                               : manager().sendCustomRequest(r, method, body);
    finishWith(reply, std::move(done));
}

void QtHttpTransport::sendParts(const HttpRequest& request, const QByteArray& method, QList<QByteArray> parts,
                                int idleTimeoutMs, Done done) {
    QNetworkRequest r = toQt(request, idleTimeoutMs);
    auto* body = new PartsDevice(std::move(parts));
    r.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
    QNetworkReply* reply = manager().sendCustomRequest(r, method, body);
    body->setParent(reply); // read until the reply ends, then gone with it
    finishWith(reply, std::move(done));
}

void QtHttpTransport::download(const HttpRequest& request, int idleTimeoutMs,
                               std::function<bool(QByteArrayView)> sink,
                               std::function<void(const QUrl&)> redirected, Done done) {
    QNetworkReply* reply = manager().get(toQt(request, idleTimeoutMs));
    // Bounded: what arrives is taken out as it comes, so memory stays small.
    reply->setReadBufferSize(1 << 20);
    QObject::connect(reply, &QNetworkReply::redirected, reply, std::move(redirected));
    const auto stopped = std::make_shared<bool>(false);
    const auto drain = [reply, stopped, sink = std::move(sink)] {
        while (!*stopped && reply->bytesAvailable() > 0) {
            const QByteArray piece = reply->read(1 << 20);
            if (!sink(piece)) {
                *stopped = true;
                // Not from inside this handler: the end of the transfer ends the exchange.
                QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
            }
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, stopped, drain, done = std::move(done)] {
        if (!*stopped) drain();
        Outcome out;
        if (*stopped)
            out.failure = Outcome::Failure::Cancelled;
        else
            out = outcomeOf(*reply, false);
        // This handler goes with the disconnect: what follows uses copies only.
        QNetworkReply* const ended = reply;
        const HttpTransport::Done end = done;
        ended->disconnect(); // the sink refers to the caller's exchange
        ended->deleteLater();
        end(std::move(out));
    });
}

void QtHttpTransport::warmUp(const QString& host, quint16 port, bool encrypted) {
    if (encrypted)
        manager().connectToHostEncrypted(host, port);
    else
        manager().connectToHost(host, port);
}
