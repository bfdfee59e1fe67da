/*
 * Paints a small cassette, in body units scaled by scale_, whose spools turn and whose tape strand
 * waves while it is active. Motion is computed from clock time, not from frame counts. The spin
 * and the strand each keep the clock time they started at, and on each paint rotation() and
 * tapePhase() turn the elapsed time into an angle and a phase. The timer only requests repaints,
 * and updateTimer() keeps it running just while the widget is visible and something moves. A
 * drawing opacity below one fades the whole picture as a single layer.
 */
#include "ui/CassetteView.h"

#include <QHBoxLayout>

#include "platform/Clock.h"
#include "platform/Platform.h"
#include "ui/WaveShape.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace {
const QColor cassetteGlass = QColor::fromRgbF(1, 1, 1, 0.15);
const QColor cassetteStroke = QColor::fromRgbF(1, 1, 1, 0.3);
const QColor coral = QColor::fromRgbF(0.95f, 0.35f, 0.25f, 1);
const QColor tapeColour = QColor::fromRgbF(0.95f, 0.92f, 0.87f, 0.6f);

QColor white(double opacity) {
    return QColor::fromRgbF(1, 1, 1, static_cast<float>(opacity));
}

QRectF centred(QPointF centre, double w, double h) {
    return QRectF(centre.x() - w / 2, centre.y() - h / 2, w, h);
}
} // namespace

CassetteView::CassetteView(bool isActive, double scale, QWidget* parent)
    : QWidget(parent), active_(isActive), scale_(scale) {
    // The widget is the body's size times the scale, rounded to whole pixels.
    setFixedSize(qRound(bodyWidth * scale), qRound(bodyHeight * scale));
    setAttribute(Qt::WA_TranslucentBackground);
    timer_.setInterval(frameIntervalMs);
    connect(&timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    // An active view starts its strand at once; the spools start turning when the view is first
    // shown.
    if (active_) strandStart_ = now();
}

double CassetteView::now() const {
    return Platform::get<Clock>().now();
}

void CassetteView::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    // Going inactive leaves spinStart_ set. Spools that were turning keep turning, and the timer
    // keeps running while the view is visible; only the strand and the REC light disappear.
    if (active_) {
        strandStart_ = now(); // a fresh strand starts at phase 0
        startSpinning();
    }
    updateTimer();
    update();
}

void CassetteView::setDrawingOpacity(double opacity) {
    if (opacity == opacity_) return;
    opacity_ = opacity;
    update();
}

// Starting again while already spinning changes nothing: the turn runs on at the same speed.
void CassetteView::startSpinning() {
    // An inactive view never starts turning, so a view created inactive keeps its spools still
    // until setActive(true).
    if (!active_ || spinStart_) return;
    spinStart_ = now();
}

double CassetteView::rotation() const {
    if (!spinStart_) return 0;
    // Elapsed clock time, in the unit of spinSeconds, becomes degrees at one full turn per
    // spinSeconds. If spinSeconds were 2, an elapsed 3 would give 540, which fmod folds to 180.
    return std::fmod((now() - *spinStart_) * 360.0 / spinSeconds, 360.0);
}

double CassetteView::tapePhase() const {
    if (!active_) return 0;
    const double twoPi = 2 * std::numbers::pi;
    // The same scheme in radians, at one wave cycle per waveSeconds. Inactive views draw no
    // strand, so they report phase 0.
    return std::fmod((now() - strandStart_) * twoPi / waveSeconds, twoPi);
}

void CassetteView::showEvent(QShowEvent*) {
    startSpinning();
    updateTimer();
}

void CassetteView::hideEvent(QHideEvent*) {
    updateTimer();
}

void CassetteView::updateTimer() {
    // Repainting stops while the view is hidden or nothing moves, and starts again on show or on
    // activation.
    const bool moving = isVisible() && (active_ || spinStart_);
    if (moving && !timer_.isActive())
        timer_.start();
    else if (!moving && timer_.isActive())
        timer_.stop();
}

void CassetteView::paintSpool(QPainter& p, QPointF centre, double angle) const {
    p.setPen(QPen(white(0.4), 0.5));
    p.setBrush(white(0.25));
    p.drawEllipse(centred(centre, 7, 7));
    p.setPen(Qt::NoPen);
    p.setBrush(white(0.1));
    p.drawEllipse(centred(centre, 4, 4));
    p.setBrush(white(0.5));
    // Three spokes 120 degrees apart, each turned by the shared angle.
    for (int i = 0; i < 3; ++i) {
        p.save();
        p.translate(centre);
        p.rotate(i * 120 + angle);
        p.drawRect(centred(QPointF(0, 0), 0.5, 3));
        p.restore();
    }
}

void CassetteView::paintEvent(QPaintEvent*) {
    QPainter out(this);
    if (opacity_ >= 1.0) {
        paintDrawing(out);
        return;
    }
    // The fade applies to the drawing as a whole: overlapping parts must not
    // show through each other, so draw it opaque first and fade the result.
    const qreal dpr = devicePixelRatioF();
    // The layer is made at the device pixel ratio, so the faded picture stays as sharp as the
    // opaque one.
    QImage layer(size() * dpr, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        // This painter ends with the enclosing scope, which finishes the layer before it is drawn
        // onto the widget.
        QPainter p(&layer);
        paintDrawing(p);
    }
    out.setOpacity(opacity_);
    out.drawImage(QPoint(0, 0), layer);
}

void CassetteView::paintDrawing(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Scaling first and then translating in body units puts the origin at the body's centre, so
    // every shape below is given around 0, 0 in body units.
    p.scale(scale_, scale_);
    p.translate(bodyWidth / 2, bodyHeight / 2); // origin at the body's centre

    // Body.
    const QRectF body = centred(QPointF(0, 0), bodyWidth, bodyHeight);
    p.setPen(QPen(cassetteStroke, 0.5));
    p.setBrush(cassetteGlass);
    p.drawRoundedRect(body, 4, 4);

    // Label strip and its text.
    const QRectF label = centred(QPointF(0, -7), 40, 10);
    p.setPen(Qt::NoPen);
    p.setBrush(white(0.2));
    p.drawRoundedRect(label, 2, 2);
    QFont font = p.font();
    font.setPixelSize(5);
    font.setWeight(QFont::Black);
    p.setFont(font);
    // The REC text is coral only while active; otherwise it is faint white.
    p.setPen(active_ ? coral : white(0.4));
    p.drawText(label, Qt::AlignCenter, QStringLiteral("REC"));

    // Tape window.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.3f));
    p.drawRoundedRect(centred(QPointF(0, 5), 30, 9), 2, 2);

    const double angle = rotation();
    // Both spools take the same angle, so they turn in step, 8 units either side of the tape
    // window's centre.
    paintSpool(p, QPointF(-8, 5), angle);
    paintSpool(p, QPointF(8, 5), angle);

    if (active_) {
        // Tape strand in its 6 × 3 frame.
        const QRectF frame = centred(QPointF(0, 5), 6, 3);
        p.save();
        p.translate(frame.topLeft());
        QPen pen(tapeColour, 1);
        // Flat caps keep the one-unit line from running past the ends of the frame.
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // After the translate, the path is built in the frame's own coordinates from the current
        // phase.
        p.drawPath(WaveShape{tapePhase()}.path(QRectF(0, 0, frame.width(), frame.height())));
        p.restore();

        // REC light, steady.
        p.setPen(Qt::NoPen);
        p.setBrush(coral);
        p.drawEllipse(centred(QPointF(19, -8), 3, 3));
    }
}

QWidget* CassetteView::centredBand(CassetteView* cassette, int height) {
    // The band is returned without a parent, and the layout makes the cassette its child. The
    // band's height is fixed while its width is left free, and the cassette stays centred in it.
    auto* band = new QWidget;
    band->setFixedHeight(height);
    auto* centre = new QHBoxLayout(band);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addWidget(cassette, 0, Qt::AlignCenter);
    return band;
}
