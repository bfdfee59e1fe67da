#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// Small one-colour symbols by name ("gear", "clock", "checkmark.circle.fill"),
// drawn here so they look the same on every desktop and icon theme; the
// "cassette" symbol is the tray's own glyph. An unknown name gives a null icon.
namespace Symbols {
QIcon icon(const QString& name, const QColor& colour, int size = 16);
} // namespace Symbols
