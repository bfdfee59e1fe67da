#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>

namespace FileTree {
// Removes the folder (or file) at `path` with everything in it, never
// following a symbolic link: a link, also the one given as `path`, is removed
// as a link, never what it points at. Nothing there is no failure. Gives the
// failure's description, nothing on success.
std::optional<QString> remove(const QString& path);

enum class Kind { Folder, File };
// Removes the entries of the folder `base` whose name `matches` takes and
// that are a folder (or a regular file) of this user's which no process holds
// a flock on: a link is never opened, so never followed, and what a running
// process uses stays. Gives the names of those that went.
QStringList removeUnheld(const QString& base, Kind kind, const std::function<bool(QStringView)>& matches);

// Whether `name` is `prefix` followed by the six random letters (A-Z, a-z)
// Qt puts in place of "XXXXXX" in QTemporaryDir's, QTemporaryFile's and
// QSaveFile's names: what Qt made, and not a name a person gave.
bool isTemporaryName(QStringView name, QStringView prefix);

// The file a save to `path` through QSaveFile replaces: through symbolic
// links, the file they end at (`path` itself where they loop).
QString saveTarget(const QString& path);

// Removes what saves of the file `path` through QSaveFile that were killed
// half-way left beside it (QSaveFile's "<name>.XXXXXX"), and `path` itself
// where `pathIsStaging` (a file that is written whole only to replace another).
// Logs each file removed. To be called only while no save of `path` can be
// under way (at start, in the one instance).
void removeUnfinishedSaves(const QString& path, bool pathIsStaging);

// Takes a shared flock on the open folder or file `fd` just made, so that
// removeUnheld leaves it: false where it is already gone (a clean-up took it
// in the moment before), and then it is to be made anew.
bool holdIfPresent(int fd);
} // namespace FileTree
