#pragma once

#include <QString>

class QBoxLayout;
class QKeyEvent;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

// The pieces both mode sheets are made of.
namespace SheetParts {
// The vertical stack of a sheet: 20 points of inset, 16 between children, the given width.
QBoxLayout* stack(QWidget* sheet, int width);
QLabel* title(const QString& text, QWidget* parent);
// A monospaced multi-line editor of this height, with a faint one-point border.
QPlainTextEdit* editor(int height, QWidget* parent);
// "Cancel", a flexible space and the confirming button, in one row.
QBoxLayout* buttonRow(QPushButton* cancel, QPushButton* confirm);
// Escape cancels and Return confirms (while the button is enabled);
// true when the key was one of them.
bool handleKey(QKeyEvent* event, QPushButton* cancel, QPushButton* confirm);
} // namespace SheetParts
