#include "platform/linux/network/QtHttpTransport.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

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
Outcome outcomeOf(QNetworkReply& reply, QByteArray body = {}) {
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
    out.body = std::move(body);
    out.headers = reply.rawHeaderPairs();
    return out;
}

// The body's size as the reply's head announces it; -1 when it announces none
// (a chunked body, a redirect that is followed, the answer to a HEAD).
qint64 announcedLength(QNetworkReply& reply) {
    if (reply.operation() == QNetworkAccessManager::HeadOperation) return -1;
    if (reply.attribute(QNetworkRequest::RedirectionTargetAttribute).isValid()) return -1;
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() ? length.toLongLong() : -1;
}

// The end of a reply whose body passed its bound: its head only.
Outcome tooLargeOutcome(QNetworkReply& reply) {
    Outcome out;
    out.failure = Outcome::Failure::TooLarge;
    out.status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.headers = reply.rawHeaderPairs();
    return out;
}

// A reply that has not ended, nor is about to: an error code set says its
// end is on the way.
bool stillRunning(QNetworkReply* reply) {
    return reply->isRunning() && reply->error() == QNetworkReply::NoError;
}

// Ends a reply still under way, from the event loop: not from inside one of
// its handlers, and not once it has ended by itself meanwhile. A posted call,
// not a zero timer: a peer that floods keeps the network thread posting data,
// and Qt 6.4 delivers posted events as long as there are any, before it looks
// at timers.
void abortSoon(QNetworkReply* reply) {
    QMetaObject::invokeMethod(
        reply,
        [reply] {
            if (stillRunning(reply)) reply->abort();
        },
        Qt::QueuedConnection);
}

// Ends the reply `timeLimitMs` after it began if it is still under way (0 =
// never); a precise timer, so the error's time is the time it took. The flag
// says, once it has ended, whether that is what ended it: it is set before the
// abort, whose end is handled within it.
std::shared_ptr<bool> endAtTimeLimit(QNetworkReply* reply, int timeLimitMs) {
    auto overdue = std::make_shared<bool>(false);
    if (timeLimitMs > 0)
        QTimer::singleShot(timeLimitMs, Qt::PreciseTimer, reply, [reply, overdue] {
            if (!stillRunning(reply)) return;
            *overdue = true;
            reply->abort();
        });
    return overdue;
}

Outcome failed(Outcome::Failure failure) {
    Outcome out;
    out.failure = failure;
    return out;
}

// Bounds what the network thread hands the reply before it is read. Qt passes
// the size on to that thread by a signal that is connected only once the
// request starts, which for a request with a body is a posted call after the
// reply is made: set before it, the size would never reach the thread, which
// then reads on as fast as the peer sends. So it is set again once the
// request has started.
void limitReadBuffer(QNetworkReply* reply, qint64 bytes) {
    reply->setReadBufferSize(bytes);
    QMetaObject::invokeMethod(
        reply, [reply, bytes] { reply->setReadBufferSize(bytes); }, Qt::QueuedConnection);
}

// Called from the reply's own finished handler, which goes with the
// disconnect: the arguments are copies. Only our handlers (the reply is their
// context) are dropped, a sink that refers to the caller's exchange among
// them: the network stack's own connections carry an abort to its thread, and
// without them an aborted transfer would go on reading there.
void endWith(QNetworkReply* reply, HttpTransport::Done done, Outcome out) {
    QObject::disconnect(reply, nullptr, reply, nullptr);
    reply->deleteLater();
    done(std::move(out));
}

constexpr qint64 shortBody = 64 << 10;

// Hands the reply's end to `done` and lets the reply go. The body is taken
// out as it arrives and measured, so one that passes `maxBodyBytes` ends the
// reply there, and the network stack holds little of it at any time.
void finishWith(QNetworkReply* reply, int timeLimitMs, qint64 maxBodyBytes, HttpTransport::Done done) {
    limitReadBuffer(reply, 256 << 10);
    const auto overdue = endAtTimeLimit(reply, timeLimitMs);
    struct Body {
        QByteArray bytes;
        bool tooLarge = false;
    };
    const auto body = std::make_shared<Body>();
    const auto take = [reply, body, maxBodyBytes] {
        if (body->tooLarge) return;
        const qint64 available = reply->isReadable() ? reply->bytesAvailable() : 0;
        const qint64 announced = announcedLength(*reply);
        if (announced <= maxBodyBytes && body->bytes.size() + available <= maxBodyBytes) {
            if (available > 0) body->bytes += reply->readAll();
            return;
        }
        // Reading no body, a short one that is announced is dropped as it
        // comes and the reply left to end by itself: no need to break it off.
        if (maxBodyBytes == 0 && announced >= 0 && announced <= shortBody) {
            if (available > 0) reply->skip(available);
            return;
        }
        body->tooLarge = true;
        body->bytes.clear();
        abortSoon(reply); // its end ends the exchange
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, take);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, take);
    QObject::connect(reply, &QNetworkReply::finished, reply,
                     [reply, body, take, overdue, done = std::move(done)] {
                         take();
                         if (body->tooLarge)
                             endWith(reply, done, tooLargeOutcome(*reply));
                         else if (*overdue)
                             endWith(reply, done, failed(Outcome::Failure::TimeLimit));
                         else
                             endWith(reply, done, outcomeOf(*reply, body->bytes));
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

QNetworkReply* QtHttpTransport::start(const HttpRequest& request, const QByteArray& method,
                                      const QByteArray& body, int idleTimeoutMs) {
    const QNetworkRequest r = toQt(request, idleTimeoutMs);
    if (body.isEmpty() && method == "GET") return manager().get(r);
    if (body.isEmpty() && method == "HEAD") return manager().head(r);
    return manager().sendCustomRequest(r, method, body);
}

void QtHttpTransport::send(const HttpRequest& request, const QByteArray& method, const QByteArray& body,
                           int idleTimeoutMs, int timeLimitMs, qint64 maxBodyBytes, Done done) {
    finishWith(start(request, method, body, idleTimeoutMs), timeLimitMs, maxBodyBytes, std::move(done));
}

void QtHttpTransport::sendParts(const HttpRequest& request, const QByteArray& method, QList<QByteArray> parts,
                                int idleTimeoutMs, int timeLimitMs, qint64 maxBodyBytes, Done done) {
    QNetworkRequest r = toQt(request, idleTimeoutMs);
    auto* body = new PartsDevice(std::move(parts));
    r.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
    QNetworkReply* reply = manager().sendCustomRequest(r, method, body);
    body->setParent(reply); // read until the reply ends, then gone with it
    finishWith(reply, timeLimitMs, maxBodyBytes, std::move(done));
}

void QtHttpTransport::stream(const HttpRequest& request, const QByteArray& method, const QByteArray& body,
                             int idleTimeoutMs, int timeLimitMs, std::function<bool(QByteArrayView)> sink,
                             std::function<void(const QUrl&)> redirected, Done done) {
    QNetworkReply* reply = start(request, method, body, idleTimeoutMs);
    const auto overdue = endAtTimeLimit(reply, timeLimitMs);
    // Bounded: what arrives is taken out as it comes, so memory stays small.
    limitReadBuffer(reply, 1 << 20);
    QObject::connect(reply, &QNetworkReply::redirected, reply, std::move(redirected));
    const auto stopped = std::make_shared<bool>(false);
    const auto drain = [reply, stopped, sink = std::move(sink)] {
        while (!*stopped && reply->bytesAvailable() > 0) {
            const QByteArray piece = reply->read(1 << 20);
            if (!sink(piece)) {
                *stopped = true;
                abortSoon(reply); // its end ends the exchange
            }
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);
    QObject::connect(reply, &QNetworkReply::finished, reply,
                     [reply, stopped, overdue, drain, done = std::move(done)] {
                         if (!*stopped) drain();
                         if (*stopped)
                             endWith(reply, done, failed(Outcome::Failure::Cancelled));
                         else if (*overdue)
                             endWith(reply, done, failed(Outcome::Failure::TimeLimit));
                         else
                             endWith(reply, done, outcomeOf(*reply));
                     });
}

void QtHttpTransport::warmUp(const QString& host, quint16 port, bool encrypted) {
    if (encrypted)
        manager().connectToHostEncrypted(host, port);
    else
        manager().connectToHost(host, port);
}
