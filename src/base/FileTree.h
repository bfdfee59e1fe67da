#pragma once

#include <QString>

#include <optional>

namespace FileTree {
// Removes the folder (or file) at `path` with everything in it, never
// following a symbolic link: a link, also the one given as `path`, is removed
// as a link, never what it points at. Nothing there is no failure. Gives the
// failure's description, nothing on success.
std::optional<QString> remove(const QString& path);
} // namespace FileTree
