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
#include <optional>

namespace {

using Outcome = HttpTransport::Outcome;

// The HTTP/1.1 connections Qt opens to one server (scheme, host and port);
// further requests there wait until one of them is free.
constexpr int connectionsPerServer = 6;

// Qt's own transfer timeout is not set: it runs from the moment the reply is
// made, also while the request waits for a connection (see watch()).
QNetworkRequest toQt(const HttpRequest& request) {
    QNetworkRequest out(request.url);
    for (const auto& [name, value] : request.headers)
        out.setRawHeader(name, value);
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

// What ended a reply before its end, set before the abort, whose end is
// handled within it.
struct Ending {
    bool idle = false;    // no data moved for the idle timeout
    bool overdue = false; // still under way at the time limit
    bool sent = false;    // the request has gone out (or data has come back)
};

// An exchange's timeouts (0 = none), and whether its request may have to wait
// for a free connection to its server.
struct Limits {
    int idleMs = 0;
    int totalMs = 0;
    bool mayWait = false;
};

// Ends the reply when no data has moved for the idle timeout, and at the time
// limit from its start. A request waiting for a connection moves nothing,
// through no fault of the server: when it may wait, its idle timer starts
// once it is sent. The time limit is a precise timer, so the error's time is
// the time it took.
std::shared_ptr<Ending> watch(QNetworkReply* reply, Limits limits) {
    auto ending = std::make_shared<Ending>();
    if (limits.totalMs > 0)
        QTimer::singleShot(limits.totalMs, Qt::PreciseTimer, reply, [reply, ending] {
            if (!stillRunning(reply)) return;
            ending->overdue = true;
            reply->abort();
        });
    QTimer* idle = nullptr;
    if (limits.idleMs > 0) {
        idle = new QTimer(reply);
        idle->setSingleShot(true);
        idle->setInterval(limits.idleMs);
        QObject::connect(idle, &QTimer::timeout, reply, [reply, ending] {
            if (!stillRunning(reply)) return;
            ending->idle = true;
            reply->abort();
        });
        if (!limits.mayWait) idle->start();
    }
    // Data moving either way, the request's going out among it, restarts the
    // idle timer.
    const auto moved = [idle, ending] {
        ending->sent = true;
        if (idle) idle->start();
    };
    QObject::connect(reply, &QNetworkReply::requestSent, reply, moved);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, moved);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, moved);
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [moved](qint64 sent, qint64) {
        if (sent > 0) moved();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [moved](qint64 received, qint64) {
        if (received > 0) moved();
    });
    return ending;
}

// Set on a reply that the application's quit ended.
constexpr char endedByQuit[] = "brindlewaveEndedByQuit";

// The end of a reply that the quit or one of our timers ended, if one did.
std::optional<Outcome::Failure> endedBy(const QNetworkReply& reply, const Ending& ending, Limits limits) {
    if (reply.property(endedByQuit).toBool()) return Outcome::Failure::Quit;
    if (ending.idle) return Outcome::Failure::Cancelled;
    if (ending.overdue)
        return limits.mayWait && !ending.sent ? Outcome::Failure::NoConnection : Outcome::Failure::TimeLimit;
    return std::nullopt;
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
void finishWith(QNetworkReply* reply, Limits limits, qint64 maxBodyBytes, HttpTransport::Done done) {
    limitReadBuffer(reply, 256 << 10);
    const auto ending = watch(reply, limits);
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
                     [reply, body, take, ending, limits, done = std::move(done)] {
                         take();
                         if (body->tooLarge)
                             endWith(reply, done, tooLargeOutcome(*reply));
                         else if (const auto failure = endedBy(*reply, *ending, limits))
                             endWith(reply, done, failed(*failure));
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
    if (!manager_) {
        QCoreApplication* app = QCoreApplication::instance();
        manager_ = new QNetworkAccessManager(app);
        // What is under way ends once every aboutToQuit handler has run, the
        // callers' own among them (connected before this one or after), as
        // the event loop stops: a deferred delete is the one event Qt still
        // delivers then.
        auto* atQuit = new QObject(manager_);
        QObject::connect(app, &QCoreApplication::aboutToQuit, atQuit, &QObject::deleteLater);
        QObject::connect(atQuit, &QObject::destroyed, manager_, [this] { endAll(); });
    }
    return *manager_;
}

void QtHttpTransport::endAll() {
    ended_ = true;
    // A reply deleted with the manager would never end: its caller would stay
    // suspended for good. Each one ends here, its caller resumed within
    // abort(); one whose end is on its way from the network thread (whose
    // event the loop no longer delivers) is ended too.
    const QList<QNetworkReply*> replies = manager_->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly);
    for (const QPointer<QNetworkReply>& reply :
         QList<QPointer<QNetworkReply>>(replies.begin(), replies.end())) {
        if (!reply || reply->isFinished()) continue;
        reply->setProperty(endedByQuit, true);
        reply->abort();
    }
}

bool QtHttpTransport::endedAtQuit(const Done& done) {
    if (!ended_) return false;
    done(failed(Outcome::Failure::Quit));
    return true;
}

QNetworkReply* QtHttpTransport::start(const HttpRequest& request, const QByteArray& method,
                                      const QByteArray& body) {
    const QNetworkRequest r = toQt(request);
    if (body.isEmpty() && method == "GET") return manager().get(r);
    if (body.isEmpty() && method == "HEAD") return manager().head(r);
    return manager().sendCustomRequest(r, method, body);
}

bool QtHttpTransport::occupy(QNetworkReply* reply) {
    const QUrl& url = reply->request().url();
    const QString server = url.scheme() + QLatin1Char(' ') + url.host() + QLatin1Char(' ') +
                           QString::number(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
    // Over HTTP/2 (which Qt offers an https server) all requests share one
    // connection and none waits; nor is their going out told, so their idle
    // timer starts at once.
    const bool overHttp2 = url.scheme() == QLatin1String("https") &&
                           reply->request().attribute(QNetworkRequest::Http2AllowedAttribute, true).toBool();
    const bool mayWait = !overHttp2 && running_.value(server) >= connectionsPerServer;
    ++running_[server];
    // Connected before the exchange's own end, so that the count is right
    // when the caller, resumed by it, sends its next request.
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, server] {
        if (--running_[server] <= 0) running_.remove(server);
    });
    return mayWait;
}

void QtHttpTransport::send(const HttpRequest& request, const QByteArray& method, const QByteArray& body,
                           int idleTimeoutMs, int timeLimitMs, qint64 maxBodyBytes, Done done) {
    if (endedAtQuit(done)) return;
    QNetworkReply* reply = start(request, method, body);
    finishWith(reply, {idleTimeoutMs, timeLimitMs, occupy(reply)}, maxBodyBytes, std::move(done));
}

void QtHttpTransport::sendParts(const HttpRequest& request, const QByteArray& method, QList<QByteArray> parts,
                                int idleTimeoutMs, int timeLimitMs, qint64 maxBodyBytes, Done done) {
    if (endedAtQuit(done)) return;
    QNetworkRequest r = toQt(request);
    auto* body = new PartsDevice(std::move(parts));
    r.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
    QNetworkReply* reply = manager().sendCustomRequest(r, method, body);
    body->setParent(reply); // read until the reply ends, then gone with it
    finishWith(reply, {idleTimeoutMs, timeLimitMs, occupy(reply)}, maxBodyBytes, std::move(done));
}

void QtHttpTransport::stream(const HttpRequest& request, const QByteArray& method, const QByteArray& body,
                             int idleTimeoutMs, int timeLimitMs, std::function<bool(QByteArrayView)> sink,
                             std::function<void(const QUrl&)> redirected, Done done) {
    if (endedAtQuit(done)) return;
    QNetworkReply* reply = start(request, method, body);
    const Limits limits{idleTimeoutMs, timeLimitMs, occupy(reply)};
    const auto ending = watch(reply, limits);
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
                     [reply, stopped, ending, limits, drain, done = std::move(done)] {
                         if (!*stopped) drain();
                         if (*stopped)
                             endWith(reply, done, failed(Outcome::Failure::Cancelled));
                         else if (const auto failure = endedBy(*reply, *ending, limits))
                             endWith(reply, done, failed(*failure));
                         else
                             endWith(reply, done, outcomeOf(*reply));
                     });
}

void QtHttpTransport::warmUp(const QString& host, quint16 port, bool encrypted) {
    if (ended_) return;
    if (encrypted)
        manager().connectToHostEncrypted(host, port);
    else
        manager().connectToHost(host, port);
}
