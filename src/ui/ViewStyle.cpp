#include "ui/ViewStyle.h"

#include "ui/ColourEmoji.h"
#include "ui/EmojiLabel.h"
#include "ui/Symbols.h"

#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QPalette>

namespace ViewStyle {

namespace {
QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}
} // namespace

// From the enabled colours, whatever state the palette's widget is in: a
// colour taken while it is disabled would stay greyed once it is enabled.
QColor secondary(const QPalette& palette) {
    return withAlpha(palette.color(QPalette::Active, QPalette::WindowText), 0.62);
}
QColor tertiary(const QPalette& palette) {
    return withAlpha(palette.color(QPalette::Active, QPalette::WindowText), 0.45);
}
QColor green() {
    return QColor(0x34, 0xc7, 0x59);
}
QColor red() {
    return QColor(0xff, 0x3b, 0x30);
}
QColor orange() {
    return QColor(0xff, 0x95, 0x00);
}
QColor blue() {
    return QColor(0x00, 0x7a, 0xff);
}

QFont font(int pixelSize, QFont::Weight weight) {
    QFont f;
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return withColourEmoji(f);
}

QFont withColourEmoji(QFont f) {
    const QString emoji = ColourEmoji::family();
    if (emoji.isEmpty()) return f;
    // The family the font comes to, by its name: a list passes over an alias
    // ("Sans Serif"), and the emoji font would draw the spaces and digits.
    f.setFamilies({QFontInfo(f).family(), emoji});
    return f;
}

void setTextColour(QWidget* w, const QColor& colour) {
    QPalette p = w->palette();
    for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        for (auto group : {QPalette::Active, QPalette::Inactive})
            p.setColor(group, role, colour);
    w->setPalette(p);
}

QLabel* label(const QString& text, int pixelSize, const QColor& colour, QWidget* parent) {
    auto* l = new EmojiLabel(text, parent);
    l->setFont(font(pixelSize));
    l->setTextFormat(Qt::PlainText);
    setTextColour(l, colour);
    return l;
}

void setSymbol(QLabel* l, const QString& name, int pixelSize, const QColor& colour) {
    const QIcon icon = Symbols::icon(name, colour, pixelSize);
    l->setPixmap(icon.isNull() ? QPixmap()
                               : icon.pixmap(QSize(pixelSize, pixelSize), l->devicePixelRatioF()));
    l->setFixedSize(pixelSize, pixelSize);
    l->setProperty("symbol", name);
}

QLabel* symbol(const QString& name, int pixelSize, const QColor& colour, QWidget* parent) {
    auto* l = new QLabel(parent);
    setSymbol(l, name, pixelSize, colour);
    return l;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette p = line->palette();
    p.setColor(QPalette::WindowText, withAlpha(p.color(QPalette::WindowText), 0.15));
    line->setPalette(p);
    line->setFixedHeight(1);
    return line;
}

} // namespace ViewStyle
