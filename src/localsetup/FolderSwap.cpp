/*
 * Swaps a staged folder into a target's place using rename(2) calls only, keeping the old target
 * aside until the new one is in.
 */
#include "localsetup/FolderSwap.h"

#include "base/FileTree.h"

#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
// One rename(2): atomic, and the description of its failure.
std::optional<QString> move(const QString& from, const QString& to) {
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return std::nullopt;
    return QStringLiteral("Could not move %1 to %2: %3")
        .arg(from, to, QString::fromLocal8Bit(std::strerror(errno)));
}
} // namespace

namespace FolderSwap {

std::optional<QString> replace(const QString& staged, const QString& target) {
    const bool hadPrevious = QFileInfo(target).exists() || QFileInfo(target).isSymLink();
    // The UUID suffix keeps the aside name clear of anything an earlier failed swap left.
    const QString aside =
        target + QStringLiteral(".previous-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (hadPrevious) {
        if (auto error = move(target, aside)) return error;
    }
    if (auto error = move(staged, target)) {
        // This put-back is best effort: its own failure is not reported, only the move's error.
        if (hadPrevious) move(aside, target);
        return error;
    }
    // A failure to remove the old copy is ignored, since the swap has already succeeded.
    if (hadPrevious) FileTree::remove(aside);
    return std::nullopt;
}

} // namespace FolderSwap
