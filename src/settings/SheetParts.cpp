/*
 * Small builders shared by the mode sheets, so both sheets get the same layout, title, editor,
 * button row and keyboard handling.
 */
#include "settings/SheetParts.h"

#include "ui/ElidedLabel.h"
#include "ui/ViewStyle.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace SheetParts {

QBoxLayout* stack(QWidget* sheet, int width) {
    // Only the width is fixed. The height follows the content, and the overlay's place() sizes the
    // sheet to it.
    sheet->setFixedWidth(width);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    return layout;
}

QLabel* title(const QString& text, QWidget* parent) {
    // A long mode name is cut, so the sheet keeps its width and its buttons.
    auto* l = new ElidedLabel(text, parent);
    ViewStyle::setTextColour(l, parent->palette().color(QPalette::WindowText));
    l->setFont(ViewStyle::font(ViewStyle::bodySize, QFont::Bold));
    l->setAlignment(Qt::AlignHCenter);
    return l;
}

QPlainTextEdit* editor(int height, QWidget* parent) {
    auto* e = new QPlainTextEdit(parent);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(ViewStyle::bodySize);
    e->setFont(mono);
    e->setFixedHeight(height);
    // Tab moves to the next control instead of typing a tab character into the prompt.
    e->setTabChangesFocus(true);
    QColor border = ViewStyle::secondary(parent->palette());
    // The border keeps 30 percent of the secondary colour's alpha. An alpha of 0.5 becomes 0.15,
    // written into the style sheet with two decimals.
    border.setAlphaF(border.alphaF() * 0.3f);
    e->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid rgba(%1, %2, %3, %4); }")
                         .arg(border.red())
                         .arg(border.green())
                         .arg(border.blue())
                         .arg(border.alphaF(), 0, 'f', 2));
    return e;
}

QBoxLayout* buttonRow(QPushButton* cancel, QPushButton* confirm) {
    auto* row = new QHBoxLayout;
    row->addWidget(cancel);
    row->addStretch(1);
    row->addWidget(confirm);
    // Making it the default button also shows it as the button that Return confirms.
    confirm->setDefault(true);
    return row;
}

bool handleKey(QKeyEvent* event, QPushButton* cancel, QPushButton* confirm) {
    // Any modifier other than the keypad flag hands the key back. Shift+Return is not taken, while
    // the keypad's Enter, which carries that flag, is.
    if (event->modifiers() & ~(Qt::KeypadModifier)) return false;
    switch (event->key()) {
    case Qt::Key_Escape:
        cancel->click();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return is consumed even while the button is disabled, so it never falls through to the
        // widget's default handling.
        if (confirm->isEnabled()) confirm->click();
        return true;
    default:
        return false;
    }
}

} // namespace SheetParts
