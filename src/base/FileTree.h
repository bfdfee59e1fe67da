#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace FileTree {
// Removes the folder (or file) at `path` with everything in it, never
// following a symbolic link: a link, also the one given as `path`, is removed
// as a link, never what it points at. Nothing there is no failure. Gives the
// failure's description, nothing on success.
std::optional<QString> remove(const QString& path);

enum class Kind { Folder, File };
// Removes the entries of the folder `base` that one of the wildcard
// `nameFilters` names (and `matches`, where given, takes) and that are a
// folder (or a regular file) of this user's which no process holds a flock
// on: a link is never opened, so never followed, and what a running process
// uses stays. Gives how many went.
int removeUnheld(const QString& base, Kind kind, const QStringList& nameFilters,
                 const std::function<bool(const QString&)>& matches = {});

// Takes a shared flock on the open folder or file `fd` just made, so that
// removeUnheld leaves it: false where it is already gone (a clean-up took it
// in the moment before), and then it is to be made anew.
bool holdIfPresent(int fd);
} // namespace FileTree
