/*
 * Turns a symbol name and a colour into a QIcon. Names in a lazily built table map to routines
 * that paint the glyph with vectors in a 16 x 16 box; icon scales that box onto transparent
 * pixmaps at one and two times the requested size. Cut-outs are erased with the Clear composition
 * mode, not painted in a background colour, so each glyph keeps a single colour. One further name
 * is loaded from resource images instead and recoloured by compositing. Any other name gives an
 * empty icon.
 */
#include "ui/Symbols.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTransform>

#include <functional>

namespace {

using Draw = std::function<void(QPainter&, const QColor&)>; // in a 16 x 16 box

// The disc is inset 1 unit from each side, which gives radius 7 about (8, 8). Several filled
// circular symbols below use it as their base.
void circleFill(QPainter& p, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(1, 1, 14, 14));
}

// Shapes cut out of a filled disc or triangle are drawn in "clear" so the
// symbol stays one colour over any background.
void clearOut(QPainter& p, const std::function<void()>& draw) {
    // save and restore bring back the normal composition mode, pen and brush, so drawing that
    // follows in the caller paints again instead of erasing.
    p.save();
    // Clear makes every covered pixel fully transparent whatever the pen or brush colour, so the
    // black used inside these lambdas only marks the shape.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    draw();
    p.restore();
}

QPen line(const QColor& c, double width) {
    // Round caps and joins soften line ends and corners, which these glyphs draw at only a few
    // pixels.
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A four-pointed star with curved sides.
QPainterPath star(double cx, double cy, double r) {
    // Each quadTo uses the centre as its control point, so the sides bow inward. The points lie r
    // away along each axis: star(13, 3.2, 2.9) spans x 10.1..15.9 and y 0.3..6.1.
    QPainterPath path(QPointF(cx, cy - r));
    path.quadTo(QPointF(cx, cy), QPointF(cx + r, cy));
    path.quadTo(QPointF(cx, cy), QPointF(cx, cy + r));
    path.quadTo(QPointF(cx, cy), QPointF(cx - r, cy));
    path.quadTo(QPointF(cx, cy), QPointF(cx, cy - r));
    return path;
}

void handRaised(QPainter& p, const QColor& c) {
    p.setPen(line(c, 1.9));
    // Each finger is a vertical stroke from its tip y down to y 9, where the palm takes over.
    const double fingers[][2] = {{4.6, 4.2}, {6.9, 2.4}, {9.2, 2.6}, {11.5, 4.6}};
    for (const auto& f : fingers)
        p.drawLine(QPointF(f[0], f[1]), QPointF(f[0], 9));
    // A short diagonal stroke runs up and out from the palm's lower left.
    p.drawLine(QPointF(3.2, 9.5), QPointF(2, 7.8));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The palm is drawn last and filled. It spans y 7.5..14.5, so it covers the last 1.5 units of
    // each finger stroke.
    p.drawRoundedRect(QRectF(3.6, 7.5, 8.9, 7), 3, 3);
}

void micFill(QPainter& p, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // A filled capsule: a corner radius of 2.8 on a width of 5.6 rounds the whole top and bottom.
    p.drawRoundedRect(QRectF(5.2, 1.2, 5.6, 9), 2.8, 2.8);
    p.setPen(QPen(c, 1.4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath cup;
    cup.moveTo(3.2, 7.5);
    // The cup's lowest point is the cubic at t = 0.5: y = 7.5 + 0.75 * (14 - 7.5) = 12.375, so the
    // stem that starts at 12.3 meets it.
    cup.cubicTo(3.2, 14, 12.8, 14, 12.8, 7.5);
    p.drawPath(cup);
    p.drawLine(QPointF(8, 12.3), QPointF(8, 14.8));
}

// A pointing hand under a small arc, outlined or filled.
void tappingHand(QPainter& p, const QColor& c, bool filled) {
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. This arc
    // starts at 20 degrees and spans 140 degrees, forming a cap over the top of the raised finger.
    p.setPen(line(c, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(3.2, 0.8, 6, 6), 20 * 16, 140 * 16);
    QPainterPath hand;
    hand.moveTo(5.3, 11);
    hand.lineTo(5.3, 4.8);
    hand.cubicTo(5.3, 3.6, 7.1, 3.6, 7.1, 4.8);
    hand.lineTo(7.1, 8.4);
    hand.lineTo(12, 9.2);
    hand.cubicTo(13.2, 9.4, 13.6, 10.2, 13.4, 11.2);
    hand.lineTo(12.6, 15);
    hand.lineTo(6.8, 15);
    hand.lineTo(3.4, 11.6);
    hand.cubicTo(2.8, 11, 3.6, 10, 4.4, 10.5);
    hand.closeSubpath();
    // The pen stays set either way, so the filled form keeps the same outline as the open one.
    if (filled) p.setBrush(c);
    p.drawPath(hand);
}

const QHash<QString, Draw>& drawn() {
    // Built once, on the first call, as a function-local static. Keys are matched exactly, so a
    // name must be spelled as listed. Every routine draws in the 16 x 16 box that drawnPixmap
    // scales.
    static const QHash<QString, Draw> table = {
        {QStringLiteral("circle.fill"), circleFill},
        {QStringLiteral("record.circle.fill"),
         [](QPainter& p, const QColor& c) {
             circleFill(p, c);
             // Erasing a ring out of the disc leaves a central dot inside an outer band, both in
             // the symbol's colour.
             clearOut(p, [&] {
                 p.setPen(QPen(Qt::black, 1.2));
                 p.setBrush(Qt::NoBrush);
                 p.drawEllipse(QRectF(3.6, 3.6, 8.8, 8.8));
             });
         }},
        {QStringLiteral("ellipsis.circle"),
         [](QPainter& p, const QColor& c) {
             p.setPen(QPen(c, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             // Three dots across the middle line, 3.4 units apart.
             for (double x : {4.6, 8.0, 11.4})
                 p.drawEllipse(QPointF(x, 8), 1.1, 1.1);
         }},
        {QStringLiteral("mic"),
         [](QPainter& p, const QColor& c) {
             // Same cup and stem as micFill, but the capsule is stroked instead of filled.
             p.setPen(QPen(c, 1.4, Qt::SolidLine, Qt::RoundCap));
             p.setBrush(Qt::NoBrush);
             p.drawRoundedRect(QRectF(5.5, 1.5, 5, 8.5), 2.5, 2.5);
             QPainterPath cup;
             cup.moveTo(3.2, 7.5);
             cup.cubicTo(3.2, 14, 12.8, 14, 12.8, 7.5);
             p.drawPath(cup);
             p.drawLine(QPointF(8, 12.3), QPointF(8, 14.8));
         }},
        {QStringLiteral("checkmark"),
         [](QPainter& p, const QColor& c) {
             p.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
             p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
         }},
        {QStringLiteral("checkmark.circle.fill"),
         [](QPainter& p, const QColor& c) {
             circleFill(p, c);
             // The check is cut through the disc, so whatever lies behind the icon shows through
             // it.
             clearOut(p, [&] {
                 p.setPen(QPen(Qt::black, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                 p.drawPolyline(QPolygonF({QPointF(4.6, 8.3), QPointF(7, 10.7), QPointF(11.4, 5.4)}));
             });
         }},
        {QStringLiteral("exclamationmark.triangle.fill"),
         [](QPainter& p, const QColor& c) {
             // A round-joined pen on the filled triangle rounds its corners; the bar and the dot
             // are then erased from it.
             p.setPen(QPen(c, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
             p.setBrush(c);
             p.drawPolygon(QPolygonF({QPointF(8, 1.5), QPointF(15, 14), QPointF(1, 14)}));
             clearOut(p, [&] {
                 p.setPen(QPen(Qt::black, 1.7, Qt::SolidLine, Qt::RoundCap));
                 p.drawLine(QPointF(8, 5.6), QPointF(8, 9.4));
                 // With a 1.7 round-capped pen, drawPoint leaves a round dot about 1.7 across.
                 p.drawPoint(QPointF(8, 11.9));
             });
         }},

        {QStringLiteral("sparkles"),
         [](QPainter& p, const QColor& c) {
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             // A large star and a small one at the upper right. With no pen, the edges come from
             // the fill alone.
             p.drawPath(star(6.8, 9.2, 6.6));
             p.drawPath(star(13, 3.2, 2.9));
         }},
        {QStringLiteral("magnifyingglass"),
         [](QPainter& p, const QColor& c) {
             p.setPen(line(c, 1.5));
             p.drawEllipse(QPointF(6.5, 6.5), 4.6, 4.6);
             // The handle is a thicker stroke that starts just outside the lens. The lens edge on
             // the diagonal lies at 6.5 + 4.6 / sqrt 2 ≈ 9.75.
             p.setPen(line(c, 2.2));
             p.drawLine(QPointF(10.2, 10.2), QPointF(14.3, 14.3));
         }},
        {QStringLiteral("xmark.circle.fill"),
         [](QPainter& p, const QColor& c) {
             circleFill(p, c);
             clearOut(p, [&] {
                 // Two diagonals crossing at the disc's centre (8, 8) form the cut-out cross.
                 p.setPen(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::RoundCap));
                 p.drawLine(QPointF(5.4, 5.4), QPointF(10.6, 10.6));
                 p.drawLine(QPointF(10.6, 5.4), QPointF(5.4, 10.6));
             });
         }},
        {QStringLiteral("arrow.up.right"),
         [](QPainter& p, const QColor& c) {
             p.setPen(line(c, 1.6));
             p.drawLine(QPointF(3.5, 12.5), QPointF(12, 4));
             // The arrow head is a right angle whose corner is the shaft's end at (12, 4).
             p.drawPolyline(QPolygonF({QPointF(5.5, 4), QPointF(12, 4), QPointF(12, 10.5)}));
         }},
        {QStringLiteral("doc.badge.waveform"),
         [](QPainter& p, const QColor& c) {
             p.setPen(line(c, 1.3));
             // The page outline has its top right corner cut off; the polyline after it draws the
             // fold.
             p.drawPolygon(QPolygonF(
                 {QPointF(3, 1.5), QPointF(9.5, 1.5), QPointF(13, 5), QPointF(13, 14.5), QPointF(3, 14.5)}));
             p.drawPolyline(QPolygonF({QPointF(9.5, 1.5), QPointF(9.5, 5), QPointF(13, 5)}));
             p.setPen(line(c, 1.2));
             const double bars[][2] = {{5.4, 1.2}, {7, 2.6}, {8.6, 1.8}, {10.2, 0.9}};
             for (const auto& b : bars)
                 p.drawLine(QPointF(b[0], 10 - b[1]), QPointF(b[0], 10 + b[1]));
         }},
        {QStringLiteral("clock"),
         [](QPainter& p, const QColor& c) {
             p.setPen(line(c, 1.3));
             p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
             // Two hands from the centre: one straight up to y 4, one down and to the right.
             p.drawPolyline(QPolygonF({QPointF(8, 4), QPointF(8, 8), QPointF(10.8, 9.6)}));
         }},
        {QStringLiteral("gear"),
         [](QPainter& p, const QColor& c) {
             QPainterPath teeth;
             teeth.addEllipse(QPointF(8, 8), 5, 5);
             // Eight teeth at 45-degree steps. Each rect reaches from 3.8 to 7.3 units from the
             // centre, so it overlaps the radius-5 disc and united merges it into a single outline
             // with no seams.
             for (int i = 0; i < 8; ++i) {
                 QTransform t;
                 t.translate(8, 8);
                 t.rotate(i * 45.0);
                 QPainterPath tooth;
                 tooth.addRoundedRect(QRectF(-1.4, -7.3, 2.8, 3.5), 0.6, 0.6);
                 teeth = teeth.united(t.map(tooth));
             }
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawPath(teeth);
             clearOut(p, [&] {
                 p.setBrush(Qt::black);
                 // A hole of radius 2.2 is erased through the middle.
                 p.drawEllipse(QPointF(8, 8), 2.2, 2.2);
             });
         }},
        {QStringLiteral("key"),
         [](QPainter& p, const QColor& c) {
             p.setPen(line(c, 1.4));
             p.setBrush(Qt::NoBrush);
             // The ring sits on the left. The shaft starts at its right edge (5 + 3.3 = 8.3), and
             // two teeth hang below the shaft.
             p.drawEllipse(QPointF(5, 8), 3.3, 3.3);
             p.drawLine(QPointF(8.3, 8), QPointF(14.5, 8));
             p.drawLine(QPointF(12.2, 8), QPointF(12.2, 10.8));
             p.drawLine(QPointF(14.3, 8), QPointF(14.3, 10.2));
         }},
        {QStringLiteral("info.circle"),
         [](QPainter& p, const QColor& c) {
             p.setPen(line(c, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
             p.setPen(line(c, 1.6));
             // The bar starts at y 7.2, so the dot at y 4.7 stands clear of it.
             p.drawLine(QPointF(8, 7.2), QPointF(8, 11.6));
             p.drawPoint(QPointF(8, 4.7));
         }},
        {QStringLiteral("mic.circle.fill"),
         [](QPainter& p, const QColor& c) {
             circleFill(p, c);
             // Here the microphone is erased, not painted: capsule, cup and stem are cut through
             // the disc. The cup bottoms out at 0.25 * 7.6 + 0.75 * 11.6 = 10.6, where the stem
             // begins.
             clearOut(p, [&] {
                 p.setPen(line(Qt::black, 1.1));
                 p.setBrush(Qt::black);
                 p.drawRoundedRect(QRectF(6.6, 3.6, 2.8, 5.4), 1.4, 1.4);
                 p.setBrush(Qt::NoBrush);
                 QPainterPath cup;
                 cup.moveTo(5, 7.6);
                 cup.cubicTo(5, 11.6, 11, 11.6, 11, 7.6);
                 p.drawPath(cup);
                 p.drawLine(QPointF(8, 10.6), QPointF(8, 12.4));
             });
         }},
        {QStringLiteral("pencil"),
         [](QPainter& p, const QColor& c) {
             p.setPen(line(c, 1.3));
             p.setBrush(Qt::NoBrush);
             // The pencil body is one closed outline, with its point at the lower left and its
             // flat end at the upper right. The separate line crosses the body near that end.
             p.drawPolygon(QPolygonF({QPointF(11.2, 2.2), QPointF(13.8, 4.8), QPointF(5.4, 13.2),
                                      QPointF(2.2, 13.8), QPointF(2.8, 10.6)}));
             p.drawLine(QPointF(9.6, 3.8), QPointF(12.2, 6.4));
         }},
        {QStringLiteral("trash"),
         [](QPainter& p, const QColor& c) {
             p.setPen(line(c, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawLine(QPointF(2, 4), QPointF(14, 4));
             // A small trapezoid stands on the top line at y 4.
             p.drawPolyline(QPolygonF({QPointF(6, 4), QPointF(6.4, 2), QPointF(9.6, 2), QPointF(10, 4)}));
             p.drawPolyline(
                 QPolygonF({QPointF(3.6, 4), QPointF(4.4, 14.2), QPointF(11.6, 14.2), QPointF(12.4, 4)}));
             // The two inner lines lean inward, as the sides do: the sides narrow from 3.6..12.4
             // at the top to 4.4..11.6 at the bottom.
             p.drawLine(QPointF(6.6, 6.6), QPointF(6.8, 11.8));
             p.drawLine(QPointF(9.4, 6.6), QPointF(9.2, 11.8));
         }},
        {QStringLiteral("plus"),
         [](QPainter& p, const QColor& c) {
             p.setPen(line(c, 1.6));
             p.drawLine(QPointF(8, 2.5), QPointF(8, 13.5));
             p.drawLine(QPointF(2.5, 8), QPointF(13.5, 8));
         }},
        {QStringLiteral("hand.tap"), [](QPainter& p, const QColor& c) { tappingHand(p, c, false); }},
        {QStringLiteral("hand.tap.fill"), [](QPainter& p, const QColor& c) { tappingHand(p, c, true); }},
        {QStringLiteral("cloud"),
         [](QPainter& p, const QColor& c) {
             QPainterPath cloud;
             cloud.addEllipse(QPointF(5, 10), 3.2, 3.2);
             QPainterPath top;
             top.addEllipse(QPointF(8.8, 7.4), 4.2, 4.2);
             QPainterPath right;
             right.addEllipse(QPointF(12, 10.4), 2.8, 2.8);
             QPainterPath base;
             base.addRect(QRectF(5, 9, 7, 4.2));
             // Three circles and a rect are joined; simplified removes the overlaps, so the stroke
             // traces only the outer edge.
             cloud = cloud.united(top).united(right).united(base);
             p.setPen(line(c, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawPath(cloud.simplified());
         }},
        {QStringLiteral("desktopcomputer"),
         [](QPainter& p, const QColor& c) {
             p.setPen(line(c, 1.3));
             p.drawRoundedRect(QRectF(1.5, 2, 13, 9), 1.5, 1.5);
             p.drawLine(QPointF(8, 11), QPointF(8, 13.6));
             p.drawLine(QPointF(5, 14), QPointF(11, 14));
         }},
        {QStringLiteral("arrow.down.circle"),
         [](QPainter& p, const QColor& c) {
             p.setPen(line(c, 1.3));
             p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
             p.drawLine(QPointF(8, 4.5), QPointF(8, 11));
             p.drawPolyline(QPolygonF({QPointF(5.3, 8.4), QPointF(8, 11.1), QPointF(10.7, 8.4)}));
         }},
        {QStringLiteral("speaker.wave.2"),
         [](QPainter& p, const QColor& c) {
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             // The filled speaker is a square back joined to a cone that widens to the right.
             p.drawPolygon(QPolygonF({QPointF(1.5, 6), QPointF(4, 6), QPointF(7.5, 3), QPointF(7.5, 13),
                                      QPointF(4, 10), QPointF(1.5, 10)}));
             p.setPen(line(c, 1.3));
             p.setBrush(Qt::NoBrush);
             // Both arcs run from -50 to +50 degrees about three o'clock, so they open toward the
             // speaker. The second arc has the larger rect and forms the outer wave.
             p.drawArc(QRectF(6.5, 5, 6, 6), -50 * 16, 100 * 16);
             p.drawArc(QRectF(4.5, 2, 11, 12), -50 * 16, 100 * 16);
         }},
        {QStringLiteral("app.badge.checkmark"),
         [](QPainter& p, const QColor& c) {
             p.setPen(line(c, 1.3));
             p.drawRoundedRect(QRectF(1.5, 1.5, 10.5, 10.5), 2.5, 2.5);
             // The badge's disc plus a margin is erased from the square first. With radius 4.4
             // cleared and 3.6 drawn, the outline stops 0.8 short of the badge.
             clearOut(p, [&] {
                 p.setBrush(Qt::black);
                 p.drawEllipse(QPointF(12, 12), 4.4, 4.4);
             });
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawEllipse(QPointF(12, 12), 3.6, 3.6);
             // The check is then erased out of the badge disc.
             clearOut(p, [&] {
                 p.setPen(line(Qt::black, 1.2));
                 p.drawPolyline(QPolygonF({QPointF(10.3, 12.1), QPointF(11.6, 13.4), QPointF(13.8, 10.7)}));
             });
         }},
        {QStringLiteral("hand.raised"), handRaised},
        {QStringLiteral("calendar"),
         [](QPainter& p, const QColor& c) {
             p.setPen(line(c, 1.3));
             p.drawRoundedRect(QRectF(1.5, 2.5, 13, 12), 2, 2);
             p.drawLine(QPointF(5, 1), QPointF(5, 3.5));
             p.drawLine(QPointF(11, 1), QPointF(11, 3.5));
             // fillRect ignores the pen and paints a solid band 3 units high across the top of the
             // page.
             p.fillRect(QRectF(1.5, 2.5, 13, 3), c);
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             for (double y : {8.5, 11.5})
                 for (double x : {4.8, 8.0, 11.2})
                     p.drawEllipse(QPointF(x, y), 0.9, 0.9);
         }},
        {QStringLiteral("sum"),
         [](QPainter& p, const QColor& c) {
             p.setPen(line(c, 1.6));
             p.drawPolyline(QPolygonF(
                 {QPointF(12, 2.5), QPointF(4, 2.5), QPointF(8.6, 8), QPointF(4, 13.5), QPointF(12, 13.5)}));
         }},
        {QStringLiteral("number"),
         [](QPainter& p, const QColor& c) {
             p.setPen(line(c, 1.4));
             // The two uprights lean the same way: each moves 1.4 to the left from top to bottom.
             p.drawLine(QPointF(6.4, 2), QPointF(5, 14));
             p.drawLine(QPointF(11, 2), QPointF(9.6, 14));
             p.drawLine(QPointF(2.5, 5.8), QPointF(13.5, 5.8));
             p.drawLine(QPointF(2, 10.2), QPointF(13, 10.2));
         }},
        {QStringLiteral("text.bubble"),
         [](QPainter& p, const QColor& c) {
             QPainterPath bubble;
             bubble.addRoundedRect(QRectF(1.5, 2, 13, 9.5), 3, 3);
             QPainterPath tail;
             tail.addPolygon(QPolygonF({QPointF(4, 10.5), QPointF(4, 14.5), QPointF(8, 10.5)}));
             tail.closeSubpath();
             p.setPen(line(c, 1.2));
             p.setBrush(Qt::NoBrush);
             // Bubble and tail are merged, so the stroke draws no line where the tail joins.
             p.drawPath(bubble.united(tail).simplified());
             p.drawLine(QPointF(4.5, 5.3), QPointF(11.5, 5.3));
             p.drawLine(QPointF(4.5, 8.2), QPointF(9.5, 8.2));
         }},
        {QStringLiteral("doc.on.doc"),
         [](QPainter& p, const QColor& c) {
             p.setPen(line(c, 1.3));
             p.drawRoundedRect(QRectF(5.5, 1.5, 8.5, 10), 1.5, 1.5);
             clearOut(p, [&] {
                 p.setBrush(Qt::black);
                 // The front page plus a margin of 0.5 is erased, which hides the back page's
                 // outline behind it; the front outline is then drawn on top.
                 p.drawRoundedRect(QRectF(1.5, 4, 9.5, 11), 2, 2);
             });
             p.setPen(line(c, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawRoundedRect(QRectF(2, 4.5, 8.5, 10), 1.5, 1.5);
         }},
        {QStringLiteral("mic.fill"), micFill},
        {QStringLiteral("hand.raised.fill"), handRaised},
        {QStringLiteral("keyboard"),
         [](QPainter& p, const QColor& c) {
             p.setPen(line(c, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawRoundedRect(QRectF(1, 3.5, 14, 9), 1.8, 1.8);
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             for (double y : {5.6, 7.8})
                 for (double x : {3.4, 5.8, 8.2, 10.6, 12.8})
                     p.drawRect(QRectF(x - 0.7, y - 0.6, 1.4, 1.2));
             p.drawRoundedRect(QRectF(4.5, 9.6, 7, 1.3), 0.5, 0.5);
         }},
        {QStringLiteral("doc.on.clipboard"),
         [](QPainter& p, const QColor& c) {
             p.setPen(line(c, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawRoundedRect(QRectF(2.5, 2.5, 11, 12.5), 1.8, 1.8);
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawRoundedRect(QRectF(5.5, 1, 5, 3), 1, 1);
             p.setPen(line(c, 1.1));
             for (double y : {7.2, 9.6, 12.0})
                 p.drawLine(QPointF(5, y), QPointF(y < 11 ? 11 : 9, y));
         }},
        {QStringLiteral("lock.shield"),
         [](QPainter& p, const QColor& c) {
             QPainterPath shield(QPointF(8, 1));
             // Four cubics trace the shield clockwise from its top point; the right and left
             // halves mirror each other about x 8.
             shield.cubicTo(QPointF(10, 2.4), QPointF(12, 2.8), QPointF(14, 2.8));
             shield.cubicTo(QPointF(14, 9.5), QPointF(12, 13), QPointF(8, 15));
             shield.cubicTo(QPointF(4, 13), QPointF(2, 9.5), QPointF(2, 2.8));
             shield.cubicTo(QPointF(4, 2.8), QPointF(6, 2.4), QPointF(8, 1));
             p.setPen(line(c, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawPath(shield);
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawRoundedRect(QRectF(5.4, 7.4, 5.2, 4.2), 0.8, 0.8);
             p.setPen(line(c, 1.1));
             p.setBrush(Qt::NoBrush);
             // The upper half of an ellipse centred at y 7.3 sits on top of the filled body, which
             // starts at y 7.4.
             p.drawArc(QRectF(6.3, 4.8, 3.4, 5), 0, 180 * 16);
         }},
        {QStringLiteral("cpu"),
         [](QPainter& p, const QColor& c) {
             p.setPen(line(c, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawRoundedRect(QRectF(3.5, 3.5, 9, 9), 1.5, 1.5);
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawRect(QRectF(6, 6, 4, 4));
             p.setPen(line(c, 1.1));
             // Three pins on each side at the same offsets, twelve in all.
             for (double v : {5.8, 8.0, 10.2}) {
                 p.drawLine(QPointF(v, 1), QPointF(v, 3));
                 p.drawLine(QPointF(v, 13), QPointF(v, 15));
                 p.drawLine(QPointF(1, v), QPointF(3, v));
                 p.drawLine(QPointF(13, v), QPointF(15, v));
             }
         }},
        {QStringLiteral("arrow.down.circle.fill"),
         [](QPainter& p, const QColor& c) {
             circleFill(p, c);
             clearOut(p, [&] {
                 p.setPen(line(Qt::black, 1.6));
                 p.drawLine(QPointF(8, 4.3), QPointF(8, 11));
                 p.drawPolyline(QPolygonF({QPointF(5.2, 8.3), QPointF(8, 11.1), QPointF(10.8, 8.3)}));
             });
         }},
        {QStringLiteral("arrow.clockwise"),
         [](QPainter& p, const QColor& c) {
             p.setPen(line(c, 1.5));
             p.setBrush(Qt::NoBrush);
             // Qt draws the arc anticlockwise from 80 degrees through 290 degrees, ending at 10,
             // which leaves the upper right open. The filled triangle at the top points right, the
             // clockwise direction there.
             p.drawArc(QRectF(2.5, 2.5, 11, 11), 80 * 16, 290 * 16);
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawPolygon(QPolygonF({QPointF(8.4, 0.6), QPointF(12, 2.9), QPointF(8.4, 5.2)}));
         }},
        {QStringLiteral("globe"),
         [](QPainter& p, const QColor& c) {
             p.setPen(line(c, 1.2));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
             // An ellipse 2.8 wide over the full height forms the meridian; three horizontal lines
             // cross it.
             p.drawEllipse(QPointF(8, 8), 2.8, 6.5);
             p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
             p.drawLine(QPointF(2.8, 4.6), QPointF(13.2, 4.6));
             p.drawLine(QPointF(2.8, 11.4), QPointF(13.2, 11.4));
         }},
        {QStringLiteral("wand.and.stars"),
         [](QPainter& p, const QColor& c) {
             p.setPen(line(c, 1.8));
             // A thick diagonal stroke, with three small stars placed around its upper end.
             p.drawLine(QPointF(2, 14), QPointF(10.5, 5.5));
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawPath(star(12.4, 3.6, 2.6));
             p.drawPath(star(5, 3.5, 1.9));
             p.drawPath(star(12.6, 10.8, 1.9));
         }},
    };
    return table;
}

QPixmap drawnPixmap(const Draw& draw, const QColor& colour, int px) {
    // The 16-unit box is scaled to px pixels, so px 28 gives a factor of 1.75. The transparent
    // fill matters because the glyphs draw no background and rely on erasing down to transparent.
    QPixmap pm(px, px);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(px / 16.0, px / 16.0);
    draw(p, colour);
    return pm;
}

QPixmap tinted(const QPixmap& source, const QColor& colour) {
    QPixmap pm = source;
    QPainter p(&pm);
    // SourceIn keeps each pixel's alpha from the image and takes its colour from colour, so a
    // single-colour template can be recoloured.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(pm.rect(), colour);
    return pm;
}

} // namespace

namespace Symbols {

QIcon icon(const QString& name, const QColor& colour, int size) {
    QIcon out;
    if (auto it = drawn().constFind(name); it != drawn().constEnd()) {
        // Two pixmaps, at size and at twice size pixels, are tagged with ratios 1 and 2. Both are
        // then size logical pixels, so QIcon can pick the sharper one on a high-density screen.
        // Size 14 gives images of 14 and 28 pixels.
        for (int scale : {1, 2}) {
            QPixmap pm = drawnPixmap(*it, colour, size * scale);
            pm.setDevicePixelRatio(scale);
            out.addPixmap(pm);
        }
        return out;
    }
    if (name == QLatin1String("cassette")) { // our own glyph, shipped as a resource
        for (const char* file : {":/icons/cassetteTemplate.png", ":/icons/cassetteTemplate@2x.png"}) {
            QPixmap pm(QString::fromLatin1(file));
            // A file that fails to load is skipped; if both fail, the icon stays empty.
            if (pm.isNull()) continue;
            // A 36-px-wide image gets a ratio of 2, so it shows 18 logical pixels wide whatever
            // size was asked for.
            pm.setDevicePixelRatio(pm.width() / 18.0); // the glyph is drawn on an 18-point grid
            // An invalid colour keeps the image's own colours.
            out.addPixmap(colour.isValid() ? tinted(pm, colour) : pm);
        }
    }
    // Any name that is in neither the table nor the resource case reaches here with an empty
    // QIcon.
    return out;
}

} // namespace Symbols
