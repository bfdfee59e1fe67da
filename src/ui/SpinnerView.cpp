/*
 * Draws twelve spokes whose opacity trails a step counter; a timer advances the step and repaints,
 * and it runs only between show and hide events.
 */
#include "ui/SpinnerView.h"

#include <QPainter>

namespace {
constexpr int spokes = 12;
}

SpinnerView::SpinnerView(int diameter, QWidget* parent) : QWidget(parent) {
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TranslucentBackground);
    // Integer division gives 83 ms, so the bright spoke goes round in about one second.
    timer_.setInterval(1000 / spokes);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % spokes;
        update();
    });
}

void SpinnerView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double radius = width() / 2.0;
    const QColor base = palette().color(QPalette::WindowText);
    p.translate(radius, radius);
    for (int i = 0; i < spokes; ++i) {
        // The spoke at the current step is the brightest; those behind it fade.
        const int behind = (step_ - i + spokes) % spokes;
        QColor c = base;
        // Adding spokes before the modulo keeps behind in 0..11; opacity falls from 1.0 at behind
        // 0 to 0.2 at behind 11.
        c.setAlphaF(static_cast<float>(1.0 - 0.8 * behind / (spokes - 1)));
        p.setPen(QPen(c, std::max(1.5, radius / 6), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -radius * 0.5), QPointF(0, -radius * 0.9));
        p.rotate(360.0 / spokes);
    }
}

void SpinnerView::showEvent(QShowEvent*) {
    timer_.start();
}

void SpinnerView::hideEvent(QHideEvent*) {
    timer_.stop();
}
