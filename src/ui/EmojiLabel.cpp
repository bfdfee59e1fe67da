/*
 * Draws a label's single plain line itself through ColourEmoji when drawsItself() holds, and
 * otherwise leaves everything to QLabel. Both size hints add ColourEmoji's extra width for that
 * text. paintEvent tries ColourEmoji::draw first and falls back to QLabel::paintEvent whenever
 * that draws nothing.
 */
#include "ui/EmojiLabel.h"

#include "ui/ColourEmoji.h"

#include <QPainter>
#include <QStyleOption>

EmojiLabel::EmojiLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

bool EmojiLabel::drawsItself() const {
    // These are the cases where the contents rect is the text's own box, with no frame, margin or
    // indent to offset it, and one unwrapped line.
    return textFormat() == Qt::PlainText && !wordWrap() && margin() == 0 && indent() <= 0 &&
           frameWidth() == 0 && !text().isEmpty();
}

int EmojiLabel::extraWidth() const {
    // The result is 0 when QLabel draws, so its hints pass through unchanged.
    return drawsItself() ? ColourEmoji::extraWidth(text(), font(), this) : 0;
}

QSize EmojiLabel::sizeHint() const {
    return QLabel::sizeHint() + QSize(extraWidth(), 0);
}

QSize EmojiLabel::minimumSizeHint() const {
    return QLabel::minimumSizeHint() + QSize(extraWidth(), 0);
}

void EmojiLabel::paintEvent(QPaintEvent* event) {
    // A disabled label keeps the style's own way of greying its text.
    bool drawn = false;
    if (drawsItself() && isEnabled()) {
        QStyleOption option;
        // This takes the widget's palette and state, so the brush matches what QLabel would use.
        option.initFrom(this);
        QPainter painter(this);
        // A plain label aligns by its text's direction, as QLabel does.
        drawn = ColourEmoji::draw(painter, contentsRect(), alignment(),
                                  text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight, text(),
                                  option.palette.brush(foregroundRole()));
    }
    // This also covers a text with no selector, where draw() returns false.
    if (!drawn) QLabel::paintEvent(event);
}
