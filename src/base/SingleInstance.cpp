#include "base/SingleInstance.h"

#include "base/Log.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cmath>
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

// The instance's answers: the link is in its hands, or it has no room for it.
constexpr char kTaken[] = "ok\n";
constexpr char kFull[] = "full\n";

constexpr int kRefusalLogMs = 60 * 1000;
// Launches waiting for the instance's turn wait in the kernel's queue, each
// with its message (at most kMaxMessage): room for a selection of some
// hundreds of files started at once.
constexpr int kListenQueue = 512;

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
bool waitFor(int fd, short events, const QDeadlineTimer& deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, int(deadline.remainingTime()));
        if (r > 0) return true;
        if (r == 0 || errno != EINTR) return false;
    }
}

bool writeAll(int fd, const QByteArray& bytes, const QDeadlineTimer& deadline) {
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n >= 0) {
            done += n;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!waitFor(fd, POLLOUT, deadline)) return false;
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

QByteArray lockPathOf(const QString& socketPath) {
    return QFile::encodeName(socketPath + QStringLiteral(".lock"));
}

// Whether `fd` is still the file at `path`.
bool isFileAt(int fd, const QByteArray& path) {
    struct stat open, named;
    return ::fstat(fd, &open) == 0 && ::lstat(path.constData(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

// The lock file at `path`, made when missing; -1 unless what was opened is a
// regular file of ours. A link in its place is not followed.
int openLock(const QByteArray& path) {
    // O_CLOEXEC: a program the app starts (and that may outlive it) must not keep the lock.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Why the folder `dir` in a shared place cannot hold the socket; empty when it
// is a folder of ours that nobody else may enter. Made when missing. Judged on
// the folder opened: a link in its place is not followed.
QString unsafeFolder(const QString& dir) {
    const QByteArray path = QFile::encodeName(dir);
    if (::mkdir(path.constData(), S_IRWXU) != 0 && errno != EEXIST)
        return QString::fromLocal8Bit(std::strerror(errno));
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR) return QStringLiteral("it is a link or not a folder");
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    struct stat st;
    const bool known = ::fstat(fd, &st) == 0;
    const int error = errno;
    ::close(fd);
    if (!known) return QString::fromLocal8Bit(std::strerror(error));
    if (st.st_uid != ::geteuid()) return QStringLiteral("it belongs to another user (uid %1)").arg(st.st_uid);
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return QStringLiteral("other users may use it (mode %1)")
            .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return QString();
}

enum class Reach {
    Connected,  // `fd` is connected to a listener
    NoListener, // nothing listens at the path (no file, or a stale one)
    QueueFull,  // a listener whose queue of connections is full
    Failed,
};

Reach connectOnce(const QString& path, int& fd) {
    fd = -1;
    sockaddr_un address;
    socklen_t length = 0;
    if (!addressOf(path, address, length)) return Reach::Failed;
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return Reach::Failed;
    int r;
    do {
        r = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
    } while (r != 0 && errno == EINTR);
    const int error = r == 0 ? 0 : errno;
    if (error == 0 || error == EISCONN) return Reach::Connected;
    ::close(fd);
    fd = -1;
    if (error == EAGAIN) return Reach::QueueFull;
    if (error == ECONNREFUSED || error == ENOENT) return Reach::NoListener;
    return Reach::Failed;
}

enum class Answer { Taken, Full, None };

// Sends one frame on a connected `fd` and reads the answer. The instance
// answers once the link is in its hands, or that it has no room for it; one
// that closes without an answer refused it, and one that does not answer in
// time has not taken it (it may never read it: a quit drops it unheard).
// Earlier builds answered "ok" too, as they read the message.
Answer deliver(int fd, const QString& message, const QDeadlineTimer& deadline) {
    if (!SingleInstance::fits(message)) return Answer::None;
    if (!writeAll(fd, frame(message), deadline)) return Answer::None;
    QByteArray answer;
    while (!answer.endsWith('\n') && answer.size() < 16) {
        if (!waitFor(fd, POLLIN, deadline)) return Answer::None;
        char buffer[16];
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) break;
        answer.append(buffer, n);
    }
    if (answer == kTaken) return Answer::Taken;
    if (answer == kFull) return Answer::Full;
    return Answer::None;
}
} // namespace

// One later launch's connection to the running instance.
struct SingleInstance::Connection {
    int fd = -1;
    QSocketNotifier* notifier = nullptr;
    QTimer* expiry = nullptr;
    QByteArray pending; // bytes of the frame not yet whole
    QString message;    // the whole message, waiting its turn
};

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : SingleInstance(std::move(socketPath), Limits(), parent) {}

SingleInstance::SingleInstance(QString socketPath, Limits limits, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)), limits_(limits),
      plainStarts_(limits.handOffBurst, std::max(1, limits.handOffIntervalMs)),
      fullAnswers_(limits.fullBurst, std::max(1, limits.fullIntervalMs)) {
    handOffClock_.start();
}

SingleInstance::~SingleInstance() {
    for (const std::unique_ptr<Connection>& c : connections_)
        ::close(c->fd);
    if (listener_ >= 0) {
        ::close(listener_);
        QFile::remove(socketPath_);
    }
    // Released last: a launch that gets the lock finds no socket of ours.
    if (lock_ >= 0) {
        // A place given up before listening (a launch without a display)
        // leaves nothing behind; a launch waiting on this file then sees it is
        // gone.
        if (listener_ < 0) ::unlink(lockPathOf(socketPath_).constData());
        ::close(lock_);
    }
}

QString SingleInstance::defaultSocketPath(QString* problem) {
    const QString socketName = QStringLiteral("/brindlewave.sock");
    // XDG_RUNTIME_DIR is private to the user; Qt falls back to a private folder of its own.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty()) {
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return runtime + socketName;
    }
    // Anyone may make this name first: a folder that is not ours alone would
    // hand the user's links (and the paths of their documents) to its owner.
    // Its own name is what later launches look for, so none other will do.
    const QString dir = QDir::tempPath() + QStringLiteral("/brindlewave-%1").arg(::getuid());
    const QString why = unsafeFolder(dir);
    if (why.isEmpty()) return dir + socketName;
    if (problem)
        *problem = QStringLiteral("will not keep its socket in %1: %2. Set XDG_RUNTIME_DIR (or TMPDIR) to a "
                                  "folder of yours that only you may use.")
                       .arg(dir, why);
    return QString();
}

bool SingleInstance::isRequest(const QString& message) {
    return message.startsWith(QLatin1String("brindlewave:"), Qt::CaseInsensitive);
}

bool SingleInstance::fits(const QString& message) {
    // UTF-8 takes at most three bytes for one UTF-16 unit: most links are decided without encoding.
    return message.size() * 3 <= maxMessageBytes() || message.toUtf8().size() <= maxMessageBytes();
}

qsizetype SingleInstance::maxMessageBytes() {
    return qsizetype(kMaxMessage);
}

bool SingleInstance::sendToRunning(const QString& socketPath, const QString& message, int timeoutMs) {
    // A listener with a full queue of connections answers EAGAIN: asked again until the time runs out.
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        int fd = -1;
        const Reach reach = connectOnce(socketPath, fd);
        if (reach == Reach::Connected) {
            const Answer answer = deliver(fd, message, deadline);
            ::close(fd);
            return answer == Answer::Taken;
        }
        if (reach != Reach::QueueFull || deadline.hasExpired()) return false;
        QThread::msleep(5);
    }
}

SingleInstance::Outcome SingleInstance::claim(const QString& message, int timeoutMs) {
    if (listener_ >= 0) return Outcome::Listening;
    const Outcome reserved = reserve(message, timeoutMs);
    if (reserved != Outcome::Reserved) return reserved;
    return startListening() ? Outcome::Listening : Outcome::Unavailable;
}

SingleInstance::Outcome SingleInstance::reserve(const QString& message, int timeoutMs) {
    if (listener_ >= 0) return Outcome::Listening;
    if (lock_ >= 0) return Outcome::Reserved;
    const QByteArray lockPath = lockPathOf(socketPath_);
    int lock = openLock(lockPath);
    if (lock < 0) return Outcome::Unavailable;
    auto release = qScopeGuard([&lock] { ::close(lock); });
    bool owned = false;
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (!owned && ::flock(lock, LOCK_EX | LOCK_NB) == 0) {
            owned = isFileAt(lock, lockPath);
            if (!owned) {
                // A file that a launch giving up its place removed: the one at the path counts.
                ::close(lock);
                lock = openLock(lockPath);
                if (lock < 0) {
                    release.dismiss();
                    return Outcome::Unavailable;
                }
            }
        }
        int fd = -1;
        const Reach reach = connectOnce(socketPath_, fd);
        if (reach == Reach::Connected) {
            // (Also an instance of an earlier build, which holds no lock.)
            const Answer answer = deliver(fd, message, deadline);
            ::close(fd);
            if (answer == Answer::Taken) return Outcome::HandedOver;
            return answer == Answer::Full ? Outcome::Full : Outcome::Busy;
        }
        if (owned && reach != Reach::QueueFull) {
            // No instance runs: whatever is at the path is stale. The lock is
            // kept for the life of this instance, listening or not; until it
            // listens, later launches wait for it as for a busy instance.
            release.dismiss();
            lock_ = lock;
            return Outcome::Reserved;
        }
        // Without the lock, an instance runs (or is just starting to listen):
        // its socket is never removed, however long it keeps us waiting.
        if (deadline.hasExpired()) return Outcome::Busy;
        QThread::msleep(5);
    }
}

bool SingleInstance::startListening() {
    QFile::remove(socketPath_);
    // Bound in a private folder beside the path and made the user's own there,
    // then moved into place: no other user can connect at any moment.
    const QTemporaryDir folder(QFileInfo(socketPath_).absolutePath() + QLatin1Char('/'));
    const QString boundPath = folder.path() + QStringLiteral("/s");
    sockaddr_un address;
    socklen_t length = 0;
    // The path itself must fit an address too, or no later launch could connect.
    if (!folder.isValid() || !addressOf(socketPath_, address, length) ||
        !addressOf(boundPath, address, length))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const QByteArray bound = QFile::encodeName(boundPath);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::listen(fd, kListenQueue) != 0 || ::chmod(bound.constData(), S_IRWXU) != 0 ||
        ::rename(bound.constData(), QFile::encodeName(socketPath_).constData()) != 0) {
        ::close(fd);
        return false;
    }
    listener_ = fd;
    listening_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(listening_, &QSocketNotifier::activated, this, &SingleInstance::accept);
    pause_ = new QTimer(this);
    pause_->setSingleShot(true);
    connect(pause_, &QTimer::timeout, this, &SingleInstance::resumeListening);
    nextHandOff_ = new QTimer(this);
    nextHandOff_->setSingleShot(true);
    connect(nextHandOff_, &QTimer::timeout, this, &SingleInstance::handOver);
    return true;
}

void SingleInstance::accept() {
    // A few per wake-up, so that the connections already open are read in between.
    for (int turn = 0; turn < 4; ++turn) {
        if (!listening_->isEnabled()) return; // a refusal among them paused it
        if (qsizetype(connections_.size()) >= limits_.connections) {
            listening_->setEnabled(false); // until one closes
            return;
        }
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The connection stays queued and would wake us again at once.
                pauseListening(limits_.pauseAcceptMs);
                note(QStringLiteral("refused connections for a moment: out of file descriptors"));
            }
            return;
        }
        auto connection = std::make_unique<Connection>();
        Connection* c = connection.get();
        c->fd = fd;
        c->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(c->notifier, &QSocketNotifier::activated, this, [this, c] { read(c); });
        c->expiry = new QTimer(this);
        c->expiry->setSingleShot(true);
        connect(c->expiry, &QTimer::timeout, this,
                [this, c] { refuse(c, QStringLiteral("a connection that sent no whole message in time")); });
        c->expiry->start(limits_.idleMs);
        connections_.push_back(std::move(connection));
        // A launch sends its message right after connecting: one queued for a
        // while has it there already, and is taken in the order it came.
        read(c);
    }
}

void SingleInstance::read(Connection* connection) {
    // One bounded read per wake-up: a peer that sends nonstop cannot keep the
    // thread here, and every connection gets its turn.
    char buffer[16 * 1024];
    const ssize_t n = ::recv(connection->fd, buffer, sizeof(buffer), 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n <= 0) {
        close(connection); // the launch gave up
        return;
    }
    QByteArray& pending = connection->pending;
    pending.append(buffer, n);
    if (pending.size() < kHeader) return;
    const quint32 length = frameLength(pending);
    if (length > kMaxMessage) {
        refuse(connection, QStringLiteral("a message over the size limit"));
        return;
    }
    const qsizetype whole = kHeader + qsizetype(length);
    if (pending.size() < whole) return;
    // A launch sends one message and waits for the answer: more is no launch's.
    if (pending.size() > whole) {
        refuse(connection, QStringLiteral("more than one message on one connection"));
        return;
    }
    const QString message = QString::fromUtf8(pending.constData() + kHeader, qsizetype(length));
    if (!message.isEmpty() && !isRequest(message)) {
        refuse(connection, QStringLiteral("a message that is not a brindlewave URL"));
        return;
    }
    // Nothing more is read from it: it waits its turn, whole.
    connection->notifier->setEnabled(false);
    connection->expiry->stop();
    connection->pending = QByteArray();
    connection->message = message;
    waiting_.push_back(connection);
    handOver();
}

void SingleInstance::handOver() {
    while (!waiting_.empty()) {
        Connection* connection = waiting_.front();
        const bool plainStart = connection->message.isEmpty();
        const bool gaveUp = !plainStart && gone(connection);
        const bool noRoom = !plainStart && !gaveUp && hasRoom_ && !hasRoom_();
        // A caller that starts the app nonstop is no person, nor one whose
        // links come back as fast as they are turned away: what it sends (and
        // what comes after it) waits on its connection and in the listen
        // queue, and costs nothing meanwhile.
        if (Allowance* allowance = plainStart ? &plainStarts_ : noRoom ? &fullAnswers_ : nullptr) {
            const double now = double(handOffClock_.elapsed());
            const double wait = allowance->wait(now);
            if (wait > 0) {
                if (!nextHandOff_->isActive()) {
                    nextHandOff_->start(int(std::ceil(wait)));
                    if (plainStart) note(QStringLiteral("held hand-offs faster than a person makes them"));
                }
                // The links behind it would find no room either: they wait in
                // the listen queue, unread, until the next answer is due.
                if (noRoom) pauseListening(int(std::ceil(wait)));
                return;
            }
            allowance->take(now);
        }
        waiting_.pop_front();
        const QString message = std::move(connection->message);
        if (plainStart) {
            answer(connection, kTaken);
            // After the close: a receiver may run an event loop of its own.
            emit activated();
        } else if (gaveUp) {
            // Its launch gave up and reported a failure: the link is not taken.
            close(connection);
        } else if (noRoom) {
            answer(connection, kFull);
            note(QStringLiteral("answered links with no room for them"));
        } else {
            emit messageReceived(message);
            // The link is in the receivers' hands now: its launch may report success.
            answer(connection, kTaken);
        }
    }
}

bool SingleInstance::gone(Connection* connection) {
    // Its whole message was read: what remains is the end of the stream, once the launch has closed.
    char byte;
    const ssize_t n = ::recv(connection->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

void SingleInstance::answer(Connection* connection, const char* text) {
    ::send(connection->fd, text, std::strlen(text), MSG_NOSIGNAL | MSG_DONTWAIT);
    close(connection);
}

void SingleInstance::close(Connection* connection) {
    connection->notifier->setEnabled(false);
    connection->notifier->deleteLater(); // it may be the sender of the call under way
    connection->expiry->stop();
    connection->expiry->deleteLater();
    ::close(connection->fd);
    std::erase_if(connections_,
                  [connection](const std::unique_ptr<Connection>& c) { return c.get() == connection; });
    resumeListening();
}

void SingleInstance::resumeListening() {
    if (listening_ && !pause_->isActive() && qsizetype(connections_.size()) < limits_.connections)
        listening_->setEnabled(true);
}

void SingleInstance::pauseListening(int ms) {
    listening_->setEnabled(false);
    if (!pause_->isActive() || pause_->remainingTime() < ms) pause_->start(ms);
}

void SingleInstance::refuse(Connection* connection, const QString& what) {
    close(connection);
    // A refused peer may come straight back, again and again: the next
    // connection waits a moment, so such a peer costs next to nothing.
    pauseListening(limits_.refusalPauseMs);
    note(QStringLiteral("refused ") + what);
}

void SingleInstance::note(const QString& what) {
    // A peer can repeat this at will: one line now and then, with a count.
    ++refusedSinceLog_;
    if (refusalLogged_.isValid() && !refusalLogged_.hasExpired(kRefusalLogMs)) return;
    QString line = QStringLiteral("Single instance: ") + what;
    if (refusedSinceLog_ > 1)
        line += QStringLiteral(" (%1 such events since the last such line)").arg(refusedSinceLog_);
    Log::write(line);
    refusedSinceLog_ = 0;
    refusalLogged_.start();
}
