#include "base/Http.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Errors below 200 belong to the connection or a proxy: whatever status
// arrived, the body is incomplete and must not be taken for a reply.
bool isTransportError(QNetworkReply::NetworkError e) {
    return e != QNetworkReply::NoError && static_cast<int>(e) < 200;
}

NetworkError toNetworkError(const QNetworkReply& reply, std::chrono::milliseconds idleTimeout) {
    using K = NetworkError::Kind;
    const QString detail = reply.errorString();
    switch (reply.error()) {
    case QNetworkReply::ConnectionRefusedError:
        return {K::Refused, QStringLiteral("Could not connect to the server: the connection was refused")};
    case QNetworkReply::HostNotFoundError:
        return {K::HostNotFound,
                QStringLiteral("The server could not be found: check your network connection")};
    case QNetworkReply::TimeoutError:
        return {K::Timeout, QStringLiteral("The network connection timed out")};
    case QNetworkReply::OperationCanceledError:
        // A transfer timeout ends the reply as "cancelled"; nothing else here cancels.
        if (idleTimeout.count() > 0)
            return {K::Timeout, QStringLiteral("The request timed out: no data moved over the network "
                                               "connection for %1 s")
                                    .arg(idleTimeout.count() / 1000.0)};
        return {K::Cancelled, QStringLiteral("The network request was cancelled")};
    case QNetworkReply::RemoteHostClosedError:
        return {K::Other, QStringLiteral("The network connection was lost")};
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return {K::Offline, QStringLiteral("The network connection appears to be offline")};
    case QNetworkReply::SslHandshakeFailedError:
        return {K::Other, QStringLiteral("A secure connection to the server could not be made: ") + detail};
    case QNetworkReply::UnknownNetworkError:
        return {K::Other, QStringLiteral("Network error: ") + detail};
    default:
        return {K::Other, QStringLiteral("Network connection error: ") + detail};
    }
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

namespace Http {

QNetworkAccessManager& manager() {
    // Lives as long as the application object; created on first use on the main thread.
    static QPointer<QNetworkAccessManager> shared;
    if (!shared) shared = new QNetworkAccessManager(QCoreApplication::instance());
    return *shared;
}

namespace {
// Last guard for every caller: a value with a line break (a pasted key) would
// add headers of its own to the request.
void checkHeaders(const QNetworkRequest& request) {
    for (const QByteArray& name : request.rawHeaderList())
        if (!isSafeHeaderValue(request.rawHeader(name)))
            throw NetworkError(
                NetworkError::Kind::Other,
                QStringLiteral("A request header holds a line break: check your API keys in Settings"));
}

QCoro::Task<HttpReply> exchange(QNetworkReply* raw, std::chrono::milliseconds idleTimeout);
} // namespace

QCoro::Task<HttpReply> send(QNetworkRequest request, QByteArray method, QByteArray body,
                            std::chrono::milliseconds idleTimeout) {
    checkHeaders(request);
    request.setTransferTimeout(static_cast<int>(idleTimeout.count()));
    QNetworkReply* raw = body.isEmpty() && (method == "GET" || method == "HEAD")
                             ? manager().sendCustomRequest(request, method)
                             : manager().sendCustomRequest(request, method, body);
    co_return co_await exchange(raw, idleTimeout);
}

QCoro::Task<HttpReply> sendParts(QNetworkRequest request, QByteArray method, QList<QByteArray> bodyParts,
                            std::chrono::milliseconds idleTimeout) {
    checkHeaders(request);
    request.setTransferTimeout(static_cast<int>(idleTimeout.count()));
    auto* body = new PartsDevice(std::move(bodyParts));
    request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
    QNetworkReply* raw = manager().sendCustomRequest(request, method, body);
    body->setParent(raw); // read until the reply ends, then gone with it
    co_return co_await exchange(raw, idleTimeout);
}

namespace {
QCoro::Task<HttpReply> exchange(QNetworkReply* raw, std::chrono::milliseconds idleTimeout) {
    // Owned here until the end of this exchange, whatever path leaves it.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        raw, [](QNetworkReply* r) { r->deleteLater(); });

    co_await reply.get();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || isTransportError(reply->error())) throw toNetworkError(*reply, idleTimeout);

    HttpReply out;
    out.status = status.toInt();
    out.body = reply->readAll();
    for (const auto& [name, value] : reply->rawHeaderPairs())
        out.headers.insert(name.toLower(), value);
    co_return out;
}
} // namespace

QCoro::Task<HttpDownload> download(QNetworkRequest request, std::function<bool(QByteArrayView)> sink,
                                   std::chrono::milliseconds idleTimeout) {
    request.setTransferTimeout(static_cast<int>(idleTimeout.count()));
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        manager().get(request), [](QNetworkReply* r) {
            r->disconnect(); // the handlers below refer to this exchange's locals
            r->deleteLater();
        });
    // Bounded: what arrives is taken out as it comes, so memory stays small.
    reply->setReadBufferSize(1 << 20);

    HttpDownload out;
    out.addresses.append(request.url());
    QObject::connect(reply.get(), &QNetworkReply::redirected, reply.get(),
                     [&out](const QUrl& next) { out.addresses.append(next); });
    const auto drain = [&] {
        while (!out.stopped && reply->bytesAvailable() > 0) {
            const QByteArray piece = reply->read(1 << 20);
            if (!sink(piece)) {
                out.stopped = true;
                // Not from inside this handler: the end of the transfer resumes the waiting caller.
                QMetaObject::invokeMethod(reply.get(), &QNetworkReply::abort, Qt::QueuedConnection);
            }
        }
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), drain);

    co_await reply.get();
    if (out.stopped) co_return out;
    drain();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || isTransportError(reply->error())) throw toNetworkError(*reply, idleTimeout);
    out.status = status.toInt();
    co_return out;
}

bool isSafeHeaderValue(const QByteArray& value) {
    return !value.contains('\r') && !value.contains('\n') && !value.contains('\0');
}

} // namespace Http
