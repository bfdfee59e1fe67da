#include "base/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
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

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketPath() {
    // XDG_RUNTIME_DIR is private to the user; Qt falls back to a private folder of its own.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath() + QStringLiteral("/brindlewave-%1").arg(::getuid());
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir + QStringLiteral("/brindlewave.sock");
}

bool SingleInstance::sendToRunning(const QString& socketPath, const QString& message, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs)) return false;
    if (message.toUtf8().size() > qsizetype(kMaxMessage)) return false;
    socket.write(frame(message));
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    // Wait for the running instance to acknowledge, so the URL is not lost if we exit at once.
    socket.waitForReadyRead(timeoutMs);
    socket.disconnectFromServer();
    return true;
}

SingleInstance::Outcome SingleInstance::claim(const QString& message) {
    const FileLock lock(socketPath_ + QStringLiteral(".lock"));
    if (!lock.held()) return Outcome::Unavailable;
    if (sendToRunning(socketPath_, message)) return Outcome::HandedOver;
    QLocalServer::removeServer(socketPath_); // a stale socket of an instance that died
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_)) {
        delete server_;
        server_ = nullptr;
        return Outcome::Unavailable;
    }
    connect(server_, &QLocalServer::newConnection, this, [this]() {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket]() {
                while (socket->bytesAvailable() >= kHeader) {
                    const QByteArray header = socket->peek(kHeader);
                    const auto* h = reinterpret_cast<const unsigned char*>(header.constData());
                    const quint32 n =
                        (quint32(h[0]) << 24) | (quint32(h[1]) << 16) | (quint32(h[2]) << 8) | h[3];
                    if (n > kMaxMessage) {
                        socket->abort();
                        return;
                    }
                    if (socket->bytesAvailable() < kHeader + qint64(n)) return;
                    socket->skip(kHeader);
                    const QString message = QString::fromUtf8(socket->read(n));
                    socket->write("ok\n");
                    if (message.isEmpty())
                        emit activated();
                    else
                        emit messageReceived(message);
                }
            });
        }
    });
    return Outcome::Listening;
}
