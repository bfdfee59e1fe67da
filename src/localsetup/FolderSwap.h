#pragma once

#include <QString>

#include <optional>

namespace FolderSwap {
// Puts the folder `staged` in the place of `target` (which need not exist);
// both must be on one file system. The previous `target` is renamed aside
// first and put back when the new one cannot be moved in, so a failure leaves
// it as it was; after success the previous copy is removed. Gives the
// failure's description, nothing on success.
std::optional<QString> replace(const QString& staged, const QString& target);
} // namespace FolderSwap
