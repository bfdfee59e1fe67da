#pragma once

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

// The tape strand's sine line: one and a half periods across the rectangle,
// sampled every point, open (stroked only).
struct WaveShape {
    double phase = 0; // radians

    // The path's points in order: the start (0, midY), then one vertex per
    // whole x from 0 up to and including the width. x counts from 0, not from
    // the rectangle's left edge.
    QList<QPointF> points(const QRectF& rect) const;
    QPainterPath path(const QRectF& rect) const;
};
