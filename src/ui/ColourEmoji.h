#pragma once

#include <QString>
#include <QTextLayout>

#include <memory>

class QBrush;
class QFont;
class QPaintDevice;
class QPainter;
class QRect;

// Emoji in colour in one line of plain text. Qt 6.4 ignores the emoji
// presentation selector (U+FE0F): where the text's own font has the symbol
// (DejaVu Sans has ✏ and ☁) it draws it from there, in black and white. Here
// a character followed by the selector (with a keycap, or the rest of a
// sequence joined by ZWJ) comes from the colour emoji font; every other
// character is drawn from the text's own font, as before.
namespace ColourEmoji {
// The first installed of the colour emoji fonts; empty when there is none.
QString family();
// `text` laid out on one line in `font`, its emoji in colour; null where it
// asks for none or no colour emoji font is installed.
std::unique_ptr<QTextLayout> layout(const QString& text, const QFont& font, const QPaintDevice* device);
// How much wider than the font's own measure the text is drawn (0 where
// layout() is null).
int extraWidth(const QString& text, const QFont& font, const QPaintDevice* device);
// Draws `text` in `rect` with the painter's font as QPainter::drawText draws
// one line (aligned for `direction`, on the font's own baseline, clipped only
// where it does not fit), its emoji in colour. Returns false, drawing
// nothing, where layout() is null.
bool draw(QPainter& painter, const QRect& rect, Qt::Alignment alignment, Qt::LayoutDirection direction,
          const QString& text, const QBrush& brush);
} // namespace ColourEmoji
