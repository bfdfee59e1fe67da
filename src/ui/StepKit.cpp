/*
 * Builds styled widgets from shared colours and fonts: labels, a spaced vertical column, a
 * clickable rounded card, badges, fixed-width slots and two button styles. The factories create
 * their widgets without a parent (text takes an optional one), so the layout they are added to
 * takes them over. Column wraps a layout installed on its owner. Colours reach style sheets as
 * rgba() text through css.
 */
#include "ui/StepKit.h"

#include "ui/ProminentButton.h"
#include "ui/Symbols.h"
#include "ui/ViewStyle.h"

#include <QFontDatabase>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace StepKit {

// Null is ignored. Hiding takes the widget off screen at once, because deleteLater frees it only
// when control returns to the event loop.
void retire(QWidget* w) {
    if (!w) return;
    w->hide();
    w->deleteLater();
}

QColor alpha(QColor c, double a) {
    c.setAlphaF(static_cast<float>(a));
    return c;
}
QColor accent() {
    return ViewStyle::blue();
}
QColor purple() {
    return QColor(0xaf, 0x52, 0xde);
}
QColor secondaryFill(const QWidget* w, double a) {
    // Reads the Active group explicitly, so a widget that is disabled right now still gets the
    // normal text colour.
    return alpha(w->palette().color(QPalette::Active, QPalette::WindowText), a);
}
QString css(const QColor& c) {
    // alphaF is 0..1, as style sheets expect; opaque red gives rgba(255,0,0,1).
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

QLabel* text(const QString& s, int size, QFont::Weight weight, const QColor& colour, QWidget* parent) {
    QLabel* l = ViewStyle::label(s, size, colour, parent);
    l->setFont(ViewStyle::font(size, weight));
    return l;
}
QWidget* titleAndCaption(const QString& title, const QString& caption, const QPalette& pal) {
    auto* texts = new QWidget;
    Column c(texts, 2);
    c.add(text(title, Size::headline, QFont::Bold, pal.color(QPalette::WindowText)));
    c.add(text(caption, Size::caption, QFont::Normal, ViewStyle::secondary(pal)));
    return texts;
}
QLabel* centredText(const QString& s, int size, QFont::Weight weight, const QColor& colour) {
    QLabel* l = text(s, size, weight, colour);
    l->setAlignment(Qt::AlignHCenter);
    l->setWordWrap(true);
    return l;
}

QLabel* glowingSymbol(const QString& name, int size, const QColor& colour) {
    QLabel* l = ViewStyle::symbol(name, size, colour);
    auto* glow = new QGraphicsDropShadowEffect(l);
    // The glow is the symbol's own colour at 30 % opacity with no offset, so it spreads evenly
    // round the glyph.
    glow->setColor(alpha(colour, 0.3));
    glow->setBlurRadius(40); // the blur's diameter: a radius of 20
    glow->setOffset(0, 0);
    l->setGraphicsEffect(glow);
    return l;
}

Column::Column(QWidget* owner, int spacing) : layout_(new QVBoxLayout(owner)), spacing_(spacing) {
    // Margins and the layout's own spacing are zero, so gaps come only from add and spacing_ is
    // the only distance between elements.
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
}
void Column::add(QWidget* w, Qt::Alignment a) {
    // The first element gets no gap. addSpace and stretch leave started_ as it is, so the next
    // element after a stretch still gets one gap.
    if (started_) layout_->addSpacing(spacing_);
    layout_->addWidget(w, 0, a);
    started_ = true;
}
void Column::addSpace(int extra) {
    layout_->addSpacing(extra);
}
void Column::stretch() {
    layout_->addStretch(1);
}

Column headed(QWidget* step, QWidget* header) {
    // A stretch follows the header, so elements added later sit at the bottom, 16 apart, with the
    // free space above them.
    Column c(step, 16);
    c.add(header);
    c.stretch();
    return c;
}

Card::Card(int radius, QWidget* parent) : QWidget(parent), radius_(radius) {}

void Card::setLook(const QColor& fill, const QColor& outline, double outlineWidth) {
    fill_ = fill;
    outline_ = outline;
    outlineWidth_ = outlineWidth;
    update();
}

void Card::setOnTap(std::function<void()> onTap) {
    onTap_ = std::move(onTap);
    // The cursor changes even for an empty std::function, but such a handler tests false, so
    // clicks still pass on.
    setCursor(Qt::PointingHandCursor);
}

void Card::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(fill_);
    p.drawRoundedRect(box, radius_, radius_);
    if (outline_.alpha() > 0 && outlineWidth_ > 0) {
        // Insetting by half the pen width keeps the stroke inside the widget: width 2 gives inset
        // 1, so the line covers 0..2 from each edge.
        const double inset = outlineWidth_ / 2;
        p.setPen(QPen(outline_, outlineWidth_));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius_, radius_);
    }
}

void Card::mousePressEvent(QMouseEvent* e) {
    // Accepting the press keeps the release that follows with this card. Without a handler the
    // press goes to QWidget and on to the parent.
    if (onTap_ && e->button() == Qt::LeftButton)
        e->accept();
    else
        QWidget::mousePressEvent(e);
}

void Card::mouseReleaseEvent(QMouseEvent* e) {
    // A release outside the card cancels the tap.
    if (onTap_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        onTap_();
    else
        QWidget::mouseReleaseEvent(e);
}

QLabel* badge(const QString& s, QFont::Weight weight, const QColor& colour, const QColor& fill, int padH,
              int padV, int radius) {
    auto* l = new QLabel(s);
    l->setTextFormat(Qt::PlainText);
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(11);
    f.setWeight(weight);
    l->setFont(f);
    // The arguments fill %1 and %2 with the colours, then radius, padV and padH. CSS padding lists
    // the vertical value first, so padH 8 and padV 2 give padding: 2px 8px.
    l->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: %3px; padding: %4px %5px; }")
            .arg(css(colour), css(fill))
            .arg(radius)
            .arg(padV)
            .arg(padH));
    l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return l;
}

int badgeColumn(const QList<QLabel*>& badges) {
    int width = 120;
    for (QLabel* b : badges)
        width = std::max(width, b->sizeHint().width());
    return width;
}

QWidget* slotted(QWidget* w, int width, Qt::Alignment a) {
    auto* box = new QWidget;
    box->setFixedWidth(width);
    auto* l = new QHBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(w, 0, a | Qt::AlignVCenter);
    return box;
}

QPushButton* prominentButton(const QString& label, const QString& icon) {
    auto* b = new ProminentButton(label);
    b->setFont(ViewStyle::font(Size::body, QFont::Medium));
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setMinimumHeight(30);
    // An empty icon name leaves the button with text only; otherwise a white 14-px symbol is drawn
    // beside the label.
    if (!icon.isEmpty()) {
        b->setIcon(Symbols::icon(icon, Qt::white, 14));
        b->setIconSize(QSize(14, 14));
    }
    return b;
}

QPushButton* plainButton(const QString& label, const QColor& colour) {
    auto* b = new QPushButton(label);
    b->setFont(ViewStyle::font(Size::caption));
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    b->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; background: transparent; padding: 2px; }")
            .arg(css(colour)));
    return b;
}

} // namespace StepKit
