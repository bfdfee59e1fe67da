#include "base/FileTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

} // namespace FileTree
