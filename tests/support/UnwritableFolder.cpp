/*
 * Makes a test folder refuse writes: inside a mount namespace of the process's own, a tiny tmpfs
 * is mounted over it and later remounted read-only or filled; otherwise its mode becomes 0555. The
 * constructor creates the folder, picks the way and records in skipReason_ when neither applies.
 * seal() makes the change after the test has written its files. The destructor undoes the mount or
 * mode so the folder can be removed.
 */
#include "UnwritableFolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Set only by a successful enterPrivateMounts; each constructor reads it to choose a tmpfs over
// permission bits.
bool privateMounts = false;

QString lastError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

bool UnwritableFolder::enterPrivateMounts() {
    // Unsharing the mount namespace needs CAP_SYS_ADMIN, so for an ordinary user this fails and
    // folders fall back to chmod.
    if (::unshare(CLONE_NEWNS) != 0) return false;
    // Without this a mount made here would show in the namespace left behind.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    privateMounts = true;
    return true;
}

UnwritableFolder::UnwritableFolder(Kind kind, const QString& dir, qint64 room)
    : kind_(kind), dir_(dir), room_(room) {
    QDir().mkpath(dir_);
    if (privateMounts) {
        const QByteArray target = QFile::encodeName(dir_);
        // The 200 KB size keeps the filling loop in seal() short.
        if (::mount("tmpfs", target.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=200k,mode=0755") == 0)
            mounted_ = true;
        else
            skipReason_ = QStringLiteral("a tmpfs mount was refused: ") + lastError();
    } else if (kind_ == Kind::Full) {
        skipReason_ = QStringLiteral("a full file system needs a mount namespace of the test's own (root)");
    } else if (::geteuid() == 0) {
        skipReason_ =
            QStringLiteral("root writes into a folder of mode 0555, and no mount namespace was had");
    }
}

UnwritableFolder::~UnwritableFolder() {
    // MNT_DETACH detaches at once even if a file under the folder is still open.
    if (mounted_) ::umount2(QFile::encodeName(dir_).constData(), MNT_DETACH);
    if (chmodded_) ::chmod(QFile::encodeName(dir_).constData(), 0700);
}

bool UnwritableFolder::seal() {
    const QByteArray dir = QFile::encodeName(dir_);
    if (kind_ == Kind::ReadOnly) {
        if (mounted_) {
            if (::mount(nullptr, dir.constData(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                        nullptr) == 0)
                return true;
            skipReason_ = QStringLiteral("the tmpfs could not be made read-only: ") + lastError();
            return false;
        }
        chmodded_ = ::chmod(dir.constData(), 0555) == 0;
        if (!chmodded_) skipReason_ = QStringLiteral("chmod failed: ") + lastError();
        return chmodded_;
    }
    // Filled until the file system refuses more, then `room_` given back.
    const QByteArray filler = dir + "/filler";
    const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        skipReason_ = QStringLiteral("no filler file: ") + lastError();
        return false;
    }
    const QByteArray chunk(64 * 1024, 'f');
    off_t size = 0;
    ssize_t n = 0;
    while ((n = ::write(fd, chunk.constData(), size_t(chunk.size()))) > 0)
        size += n;
    // Only ENOSPC counts as full; a write returning 0 or another error sets skipReason_.
    const bool full = n < 0 && errno == ENOSPC;
    if (!full) skipReason_ = QStringLiteral("the file system did not fill: ") + lastError();
    // Example: if 204800 bytes went in and room_ is 4096, the filler is cut to 200704 bytes,
    // freeing exactly 4096; a room_ of 0 skips the truncate.
    const bool roomLeft = full && (room_ == 0 || ::ftruncate(fd, size - off_t(room_)) == 0);
    if (full && !roomLeft) skipReason_ = QStringLiteral("no room could be given back: ") + lastError();
    ::close(fd);
    return roomLeft;
}

QString UnwritableFolder::reason() const {
    if (kind_ == Kind::Full) return QStringLiteral("No space left on device");
    return mounted_ ? QStringLiteral("Read-only file system") : QStringLiteral("Permission denied");
}
