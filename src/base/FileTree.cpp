/*
 * Removes files and folder trees without following links, and clears leftovers that no live
 * process still holds. Makers take a shared flock through holdIfPresent, and removeUnheld removes
 * only entries on which an exclusive, non-blocking flock succeeds, so anything still held is
 * skipped. removeUnfinishedSaves builds on removeUnheld and isTemporaryName to find QSaveFile's
 * leftovers beside a file. saveTarget resolves the file such a save replaces.
 */
#include "base/FileTree.h"

#include "base/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Goes on past a failure, so that as much as can go is gone.
bool removeEntry(const QFileInfo& info) {
    // A link counts as a file here, so the recursion never enters what it points at.
    if (info.isSymLink() || !info.isDir()) return QFile::remove(info.filePath());
    bool ok = true;
    const QFileInfoList entries =
        QDir(info.filePath())
            .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries)
        ok = removeEntry(entry) && ok;
    return QDir().rmdir(info.filePath()) && ok;
}

// The names in the open folder `fd` (without "." and ".."), read from that
// folder itself. Listed by hand rather than through QDir's name filters, which
// compile a regular expression at every call.
QStringList namesIn(int fd) {
    QStringList names;
    // Lists through a duplicate because closedir closes the descriptor fdopendir was given, and
    // the caller's fd must stay open.
    const int listed = ::dup(fd);
    if (listed < 0) return names;
    DIR* dir = ::fdopendir(listed);
    if (!dir) {
        ::close(listed);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") names.append(QFile::decodeName(entry->d_name));
    }
    ::closedir(dir);
    return names;
}
} // namespace

namespace FileTree {

std::optional<QString> remove(const QString& path) {
    const QFileInfo info(path);
    // A dangling link is not "existing" to QFileInfo, yet it is still removed; when nothing at all
    // is there, that is success.
    if (!info.exists() && !info.isSymLink()) return std::nullopt;
    if (removeEntry(info)) return std::nullopt;
    return QStringLiteral("Could not remove %1").arg(path);
}

bool holdIfPresent(int fd) {
    struct stat st {};
    // An st_nlink of 0 means the entry was unlinked after it was opened, so the lock holds nothing
    // that stays.
    return fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0;
}

QStringList removeUnheld(const QString& base, Kind kind, const std::function<bool(QStringView)>& matches) {
    QStringList removed;
    const int baseFd = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0) return removed;
    const bool folder = kind == Kind::Folder;
    for (const QString& name : namesIn(baseFd)) {
        if (!matches(name)) continue;
        // Not blocking: a FIFO under a matching name must not hang the caller.
        const int fd =
            ::openat(baseFd, QFile::encodeName(name).constData(),
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
        if (fd < 0) continue;
        struct stat st {};
        // The exclusive flock fails while any other descriptor holds the shared lock, and close
        // below releases it again.
        if (::fstat(fd, &st) == 0 && (folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) &&
            st.st_uid == ::getuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            !remove(base + QLatin1Char('/') + name))
            removed.append(name);
        ::close(fd);
    }
    ::close(baseFd);
    return removed;
}

bool isTemporaryName(QStringView name, QStringView prefix) {
    // Example: with the prefix "notes.txt." (10 characters), a match such as "notes.txt.AbCdEf" is
    // exactly 16 characters.
    if (name.size() != prefix.size() + 6 || !name.startsWith(prefix)) return false;
    return std::all_of(name.begin() + prefix.size(), name.end(),
                       [](QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); });
}

QString saveTarget(const QString& path) {
    QFileInfo target(path);
    // Follows at most 40 hops; a loop leaves target still a link, and the given path is returned
    // unchanged.
    for (int depth = 0; target.isSymLink() && depth < 40; ++depth)
        target.setFile(target.symLinkTarget());
    return target.isSymLink() ? path : target.filePath();
}

void removeUnfinishedSaves(const QString& path, bool pathIsStaging) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    const QString temporaryPrefix = name + QLatin1Char('.');
    const QString folder = info.absolutePath();
    const QStringList removed = removeUnheld(folder, Kind::File, [&](QStringView n) {
        // Where pathIsStaging, the file itself also matches, besides its temporary names.
        return (pathIsStaging && n == name) || isTemporaryName(n, temporaryPrefix);
    });
    for (const QString& n : removed)
        Log::write(QStringLiteral("Removed an unfinished save: ") + folder + QLatin1Char('/') + n);
}

} // namespace FileTree
