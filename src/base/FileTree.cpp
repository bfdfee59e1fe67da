#include "base/FileTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Goes on past a failure, so that as much as can go is gone.
bool removeEntry(const QFileInfo& info) {
    if (info.isSymLink() || !info.isDir()) return QFile::remove(info.filePath());
    bool ok = true;
    const QFileInfoList entries =
        QDir(info.filePath())
            .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries)
        ok = removeEntry(entry) && ok;
    return QDir().rmdir(info.filePath()) && ok;
}
} // namespace

namespace FileTree {

std::optional<QString> remove(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) return std::nullopt;
    if (removeEntry(info)) return std::nullopt;
    return QStringLiteral("Could not remove %1").arg(path);
}

bool holdIfPresent(int fd) {
    struct stat st {};
    return fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0;
}

int removeUnheld(const QString& base, Kind kind, const QStringList& nameFilters,
                 const std::function<bool(const QString&)>& matches) {
    const int baseFd = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0) return 0;
    const bool folder = kind == Kind::Folder;
    int removed = 0;
    const QStringList names = QDir(base).entryList(
        nameFilters, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : names) {
        if (matches && !matches(name)) continue;
        // Not blocking: a FIFO under a matching name must not hang the caller.
        const int fd =
            ::openat(baseFd, QFile::encodeName(name).constData(),
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && (folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) &&
            st.st_uid == ::getuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            !remove(base + QLatin1Char('/') + name))
            ++removed;
        ::close(fd);
    }
    ::close(baseFd);
    return removed;
}

} // namespace FileTree
