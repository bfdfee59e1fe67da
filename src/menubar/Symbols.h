#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// Small monochrome symbols by name ("gear", "clock", "checkmark.circle.fill").
// A few that carry meaning by shape and colour are drawn here; the rest come
// from the desktop's icon theme, tinted to the colour asked for. An unknown
// name, or one the theme lacks, gives a null icon.
namespace Symbols {
QIcon icon(const QString& name, const QColor& colour, int size = 16);
// The theme icon names tried for a symbol, in order.
QStringList themeNames(const QString& name);
} // namespace Symbols
