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

constexpr qint64 kMaxMessage = 64 * 1024;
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
    socket.write(message.toUtf8() + '\n');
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
                while (socket->canReadLine()) {
                    const QString line = QString::fromUtf8(socket->readLine()).chopped(1);
                    socket->write("ok\n");
                    if (line.isEmpty())
                        emit activated();
                    else
                        emit messageReceived(line);
                }
                if (socket->bytesAvailable() > kMaxMessage) socket->abort();
            });
        }
    });
    return Outcome::Listening;
}
