#include "base/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstddef>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// Each message is one frame: its UTF-8 length as 4 bytes, big-endian, then
// the bytes. A line break inside an argument stays inside its request.
constexpr quint32 kMaxMessage = 64 * 1024;
constexpr qint64 kHeader = 4;

QByteArray frame(const QString& message) {
    const QByteArray bytes = message.toUtf8();
    const quint32 n = quint32(bytes.size());
    const char header[kHeader] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    return QByteArray(header, kHeader) + bytes;
}

constexpr int kLockWaitMs = 10000; // a launch holds the lock only while it checks and starts listening

// An exclusive flock on a file, held for the object's life.
class FileLock {
  public:
    explicit FileLock(const QString& path) {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) return;
        for (int waited = 0; ::flock(fd_, LOCK_EX | LOCK_NB) != 0; waited += 20) {
            if (errno != EWOULDBLOCK || waited >= kLockWaitMs) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
            QThread::msleep(20);
        }
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_); // closing releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

} // namespace

namespace {
// The socket address of `path`; false when the path does not fit one.
bool addressOf(const QString& path, sockaddr_un& address, socklen_t& length) {
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.isEmpty() || size_t(bytes.size()) >= sizeof(address.sun_path)) return false;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(bytes.size()) + 1);
    return true;
}

// Waits until `fd` is ready for `events` (or has hung up); false when the time ran out.
bool waitFor(int fd, short events, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, int(deadline.remainingTime()));
        if (r > 0) return true;
        if (r == 0 || errno != EINTR) return false;
    }
}

bool writeAll(int fd, const QByteArray& bytes, int timeoutMs) {
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n >= 0) {
            done += n;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!waitFor(fd, POLLOUT, timeoutMs)) return false;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

quint32 frameLength(const QByteArray& bytes) {
    const auto* h = reinterpret_cast<const unsigned char*>(bytes.constData());
    return (quint32(h[0]) << 24) | (quint32(h[1]) << 16) | (quint32(h[2]) << 8) | h[3];
}
} // namespace

// One later launch's connection to the running instance.
struct SingleInstance::Connection {
    int fd = -1;
    QSocketNotifier* notifier = nullptr;
    QByteArray pending; // bytes of a frame not yet whole
};

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() {
    for (const std::unique_ptr<Connection>& c : connections_)
        ::close(c->fd);
    if (listener_ >= 0) {
        ::close(listener_);
        QFile::remove(socketPath_);
    }
}

QString SingleInstance::defaultSocketPath() {
    // XDG_RUNTIME_DIR is private to the user; Qt falls back to a private folder of its own.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath() + QStringLiteral("/brindlewave-%1").arg(::getuid());
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir + QStringLiteral("/brindlewave.sock");
}

bool SingleInstance::sendToRunning(const QString& socketPath, const QString& message, int timeoutMs) {
    sockaddr_un address;
    socklen_t length = 0;
    if (!addressOf(socketPath, address, length)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const auto closeSocket = qScopeGuard([fd] { ::close(fd); });
    // A listener with a full queue of connections answers EAGAIN: asked again until the time runs out.
    const QDeadlineTimer connectDeadline(timeoutMs);
    while (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        if (errno == EISCONN) break;
        if (errno == EINTR) continue;
        if (errno != EAGAIN || connectDeadline.hasExpired()) return false;
        QThread::msleep(5);
    }
    if (message.toUtf8().size() > qsizetype(kMaxMessage)) return false;
    if (!writeAll(fd, frame(message), timeoutMs)) return false;
    // Wait for the running instance to acknowledge, so the URL is not lost if we exit at once.
    waitFor(fd, POLLIN, timeoutMs);
    return true;
}

SingleInstance::Outcome SingleInstance::claim(const QString& message) {
    const FileLock lock(socketPath_ + QStringLiteral(".lock"));
    if (!lock.held()) return Outcome::Unavailable;
    if (sendToRunning(socketPath_, message)) return Outcome::HandedOver;
    QFile::remove(socketPath_); // a stale socket of an instance that died

    // Bound in a private folder beside the path and made the user's own there,
    // then moved into place: no other user can connect at any moment.
    const QTemporaryDir folder(QFileInfo(socketPath_).absolutePath() + QLatin1Char('/'));
    const QString boundPath = folder.path() + QStringLiteral("/s");
    sockaddr_un address;
    socklen_t length = 0;
    // The path itself must fit an address too, or no later launch could connect.
    if (!folder.isValid() || !addressOf(socketPath_, address, length) ||
        !addressOf(boundPath, address, length))
        return Outcome::Unavailable;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return Outcome::Unavailable;
    const QByteArray bound = QFile::encodeName(boundPath);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, 50) != 0 ||
        ::chmod(bound.constData(), S_IRWXU) != 0 ||
        ::rename(bound.constData(), QFile::encodeName(socketPath_).constData()) != 0) {
        ::close(fd);
        return Outcome::Unavailable;
    }
    listener_ = fd;
    listening_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(listening_, &QSocketNotifier::activated, this, &SingleInstance::accept);
    return Outcome::Listening;
}

void SingleInstance::accept() {
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return; // none left (or out of descriptors: the rest stay queued)
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        Connection* c = connection.get();
        connect(c->notifier, &QSocketNotifier::activated, this, [this, c] { read(c); });
        connections_.push_back(std::move(connection));
    }
}

void SingleInstance::read(Connection* connection) {
    bool ended = false;
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::recv(connection->fd, buffer, sizeof(buffer), 0);
        if (n > 0) {
            connection->pending.append(buffer, n);
            if (n < ssize_t(sizeof(buffer))) break;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            break;
        }
    }
    // Whole frames first; the signals go out after, as a receiver may run an
    // event loop of its own.
    QStringList messages;
    QByteArray& pending = connection->pending;
    while (pending.size() >= kHeader) {
        const quint32 n = frameLength(pending);
        if (n > kMaxMessage) {
            ended = true;
            break;
        }
        if (pending.size() < kHeader + qint64(n)) break;
        messages.append(QString::fromUtf8(pending.constData() + kHeader, qsizetype(n)));
        pending.remove(0, kHeader + qsizetype(n));
        ::send(connection->fd, "ok\n", 3, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    if (ended) close(connection);
    for (const QString& message : messages) {
        if (message.isEmpty())
            emit activated();
        else
            emit messageReceived(message);
    }
}

void SingleInstance::close(Connection* connection) {
    connection->notifier->setEnabled(false);
    connection->notifier->deleteLater(); // it may be the sender of the call under way
    ::close(connection->fd);
    std::erase_if(connections_,
                  [connection](const std::unique_ptr<Connection>& c) { return c.get() == connection; });
}
