#pragma once

#include <QColor>
#include <QFont>

class QFrame;
class QLabel;
class QPalette;
class QWidget;

// The few text styles and colours the tray window and the history window
// share. Sizes are in logical pixels.
namespace ViewStyle {
constexpr int bodySize = 13;
constexpr int captionSize = 12;
constexpr int caption2Size = 11;

QColor secondary(const QPalette& palette);
QColor tertiary(const QPalette& palette);
QColor green();
QColor red();
QColor orange();
QColor blue();

// The system font at that size, with emoji in colour where a colour emoji
// font is installed.
QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);
// `f` drawing the characters it lacks from a colour emoji font where one is
// installed, before the system's own choice (which may be a font of
// black-and-white symbols).
QFont withColourEmoji(QFont f);
// Sets the colour a label or button draws its text in.
void setTextColour(QWidget* w, const QColor& colour);
// A plain-text label whose emoji are in colour (EmojiLabel).
QLabel* label(const QString& text, int pixelSize, const QColor& colour, QWidget* parent = nullptr);
// A label showing a symbol (Symbols::icon) at `pixelSize`.
QLabel* symbol(const QString& name, int pixelSize, const QColor& colour, QWidget* parent = nullptr);
void setSymbol(QLabel* l, const QString& name, int pixelSize, const QColor& colour);
// A thin horizontal line.
QFrame* divider(QWidget* parent = nullptr);
} // namespace ViewStyle
