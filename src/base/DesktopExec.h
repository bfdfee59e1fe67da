#pragma once

#include <QString>

namespace DesktopExec {
// Quotes one argument for the Exec key of a desktop entry (the Exec quoting
// rules, then the entry's own string escapes).
QString quoteArgument(const QString& arg);
} // namespace DesktopExec
