#include "ui/ElidedLabel.h"

#include "base/Utf8.h"
#include "ui/ColourEmoji.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

namespace {
const QString ellipsis = QStringLiteral("…");
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    updateToolTip();
}

void ElidedLabel::refresh() const {
    const int width = contentsRect().width();
    const QString& t = text();
    const bool sameText =
        (t.constData() == forText_.constData() && t.size() == forText_.size()) || t == forText_;
    if (sameText && width == forWidth_ && font() == forFont_) return;
    if (!sameText) {
        forText_ = t;
        tipStale_ = true;
        excerpt_ = Utf8::startWithin(t, excerptLength);
        cut_ = excerpt_.size() < t.size();
        // A cut text always ends in the ellipsis, even where its excerpt fits.
        if (cut_) excerpt_ += ellipsis;
    }
    forWidth_ = width;
    forFont_ = font();
    // Emoji in colour are wider than the font's own symbols.
    extra_ = ColourEmoji::extraWidth(excerpt_, forFont_, this);
    shown_ = fontMetrics().elidedText(excerpt_, Qt::ElideRight, width - extra_);
}

QSize ElidedLabel::sizeHint() const {
    refresh();
    if (!cut_) return QLabel::sizeHint() + QSize(extra_, 0);
    const QMargins m = contentsMargins();
    return QSize(fontMetrics().horizontalAdvance(excerpt_) + extra_, fontMetrics().height()) +
           QSize(m.left() + m.right() + 2 * margin(), m.top() + m.bottom() + 2 * margin());
}

QSize ElidedLabel::minimumSizeHint() const {
    // Room for a few letters and the ellipsis; the rest of the row keeps its controls.
    refresh();
    const QSize full = cut_ ? sizeHint() : QLabel::minimumSizeHint() + QSize(extra_, 0);
    return QSize(std::min(full.width(), fontMetrics().horizontalAdvance(QStringLiteral("Mm…")) + 2),
                 full.height());
}

QString ElidedLabel::shownText() const {
    refresh();
    return shown_;
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    refresh();
    if (tipStale_) updateToolTip(); // setText() tells no one
    QPainter p(this);
    // A disabled label keeps the style's own way of greying its text.
    if (isEnabled() && ColourEmoji::draw(p, contentsRect(), alignment(), p.layoutDirection(), shownText(),
                                         palette().brush(foregroundRole())))
        return;
    style()->drawItemText(&p, contentsRect(), int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(),
                          shownText(), foregroundRole());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    updateToolTip();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) updateToolTip();
}

void ElidedLabel::updateToolTip() {
    tipStale_ = false;
    setToolTip(isElided() ? text() : QString());
}
