#include "ui/WaveShape.h"

#include <cmath>
#include <numbers>

QList<QPointF> WaveShape::points(const QRectF& rect) const {
    const double width = rect.width();
    const double midY = rect.center().y();
    const double amplitude = rect.height() / 2.0;
    QList<QPointF> out;
    out.append(QPointF(0, midY));
    if (width <= 0) return out;
    for (int x = 0; x <= static_cast<int>(std::floor(width)); ++x)
        out.append(QPointF(x, midY + std::sin(x / width * std::numbers::pi * 3 + phase) * amplitude));
    return out;
}

QPainterPath WaveShape::path(const QRectF& rect) const {
    const QList<QPointF> pts = points(rect);
    QPainterPath p(pts.first());
    for (qsizetype i = 1; i < pts.size(); ++i)
        p.lineTo(pts[i]);
    return p;
}
