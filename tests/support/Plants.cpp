/*
 * Makes test fixtures of several kinds at a path, checks afterwards that they survived unchanged,
 * and removes them. plant() and intact() take the same path, kind, target path and bytes. Folder
 * kinds carry the bytes in a notes.txt inside. Link kinds point path at a file or folder made at
 * elsewhere, and remove() deletes both paths.
 */
#include "Plants.h"

#include "base/FileTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// A short write counts as a failure too.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

bool holds(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.readAll() == bytes;
}

// mkpath also succeeds when the folder already exists; the notes.txt inside is what intact() reads
// back.
bool makeFolder(const QString& path, const QByteArray& bytes) {
    return QDir().mkpath(path) && writeFile(path + QStringLiteral("/notes.txt"), bytes);
}

bool isFolderKind(Plants::Kind kind) {
    return kind == Plants::Kind::Folder || kind == Plants::Kind::OtherUsersFolder;
}
} // namespace

namespace Plants {

bool plant(const QString& path, Kind kind, const QString& elsewhere, const QByteArray& bytes, QString* skip) {
    switch (kind) {
    case Kind::File:
        return writeFile(path, bytes);
    case Kind::Folder:
        return makeFolder(path, bytes);
    case Kind::LinkToFile:
        // The target is made first; QFile::link does not overwrite an entry already at path.
        return writeFile(elsewhere, bytes) && QFile::link(elsewhere, path);
    case Kind::LinkToFolder:
        return makeFolder(elsewhere, bytes) && QFile::link(elsewhere, path);
    case Kind::Fifo:
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    case Kind::OtherUsersFile:
    case Kind::OtherUsersFolder:
        // The entry is made as our own user first, then handed over.
        if (!(isFolderKind(kind) ? makeFolder(path, bytes) : writeFile(path, bytes))) return false;
        // nobody's ids
        if (::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0) return true;
        if (skip) *skip = QStringLiteral("files of another user can be made by root alone");
        return false;
    }
    return false;
}

bool intact(const QString& path, Kind kind, const QString& elsewhere, const QByteArray& bytes) {
    const QFileInfo info(path);
    switch (kind) {
    case Kind::File:
    case Kind::OtherUsersFile:
        // isFile() follows links, so the symlink test tells apart a link put in the file's place.
        return info.isFile() && !info.isSymLink() && holds(path, bytes);
    case Kind::Folder:
    case Kind::OtherUsersFolder:
        return info.isDir() && !info.isSymLink() && holds(path + QStringLiteral("/notes.txt"), bytes);
    case Kind::LinkToFile:
        return info.isSymLink() && holds(elsewhere, bytes);
    case Kind::LinkToFolder:
        return info.isSymLink() && holds(elsewhere + QStringLiteral("/notes.txt"), bytes);
    case Kind::Fifo:
        // Only presence is checked, since opening a FIFO to read would block until a writer came.
        return present(path);
    }
    return false;
}

bool present(const QString& path) {
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one.
    return info.exists() || info.isSymLink();
}

void remove(const QString& path, const QString& elsewhere) {
    FileTree::remove(path);
    FileTree::remove(elsewhere);
}

} // namespace Plants
