/*
 * Turns a symbol name into a QIcon by the first of three routes that knows it: a glyph painted in
 * code on a 16-unit grid, a bundled cassette bitmap, or the first icon-theme name in a candidate
 * list that the current theme resolves. Drawn glyphs are painted in the given colour. Bitmap and
 * theme icons are recoloured only when that colour is valid. Both lookup tables are built on first
 * use and never change after that. A name none of the routes knows yields an empty icon.
 */
#include "menubar/Symbols.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace {

using Draw = std::function<void(QPainter&, const QColor&)>; // in a 16 x 16 box

// Insets the disc by one unit on every side of the 16-unit box, leaving a margin. The filled
// variants below start from this disc.
void circleFill(QPainter& p, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(1, 1, 14, 14));
}

// Shapes cut out of a filled disc or triangle are drawn in "clear" so the
// symbol stays one colour over any background.
void clearOut(QPainter& p, const std::function<void()>& draw) {
    // Restoring undoes the composition mode and any pen or brush set inside draw, so painting
    // after the cut-out is normal again.
    p.save();
    // Clear mode makes every pixel the pen or brush touches transparent whatever their colour,
    // which is why the cut-out shapes use a plain black pen.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    draw();
    p.restore();
}

const QHash<QString, Draw>& drawn() {
    // A function-local static, so the table is built once, on the first call, and later calls
    // return the same object.
    static const QHash<QString, Draw> table = {
        {QStringLiteral("circle.fill"), circleFill},
        {QStringLiteral("record.circle.fill"),
         [](QPainter& p, const QColor& c) {
             circleFill(p, c);
             // Cutting a ring out of the disc leaves an outer disc, a transparent ring, and a
             // smaller disc in the middle.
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
             // Three dots 3.4 units apart, centred on the middle of the box at x = 8.
             for (double x : {4.6, 8.0, 11.4})
                 p.drawEllipse(QPointF(x, 8), 1.1, 1.1);
         }},
        {QStringLiteral("mic"),
         [](QPainter& p, const QColor& c) {
             p.setPen(QPen(c, 1.4, Qt::SolidLine, Qt::RoundCap));
             p.setBrush(Qt::NoBrush);
             p.drawRoundedRect(QRectF(5.5, 1.5, 5, 8.5), 2.5, 2.5);
             QPainterPath cup;
             // A cup curve under the capsule, from x = 3.2 to x = 12.8, followed by a stem from y
             // = 12.3 down to y = 14.8.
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
             clearOut(p, [&] {
                 p.setPen(QPen(Qt::black, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                 p.drawPolyline(QPolygonF({QPointF(4.6, 8.3), QPointF(7, 10.7), QPointF(11.4, 5.4)}));
             });
         }},
        {QStringLiteral("exclamationmark.triangle.fill"),
         [](QPainter& p, const QColor& c) {
             // Round joins on the outline soften the triangle's corners. The exclamation mark is
             // then cut out of the filled shape.
             p.setPen(QPen(c, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
             p.setBrush(c);
             p.drawPolygon(QPolygonF({QPointF(8, 1.5), QPointF(15, 14), QPointF(1, 14)}));
             clearOut(p, [&] {
                 p.setPen(QPen(Qt::black, 1.7, Qt::SolidLine, Qt::RoundCap));
                 p.drawLine(QPointF(8, 5.6), QPointF(8, 9.4));
                 p.drawPoint(QPointF(8, 11.9));
             });
         }},
    };
    return table;
}

const QHash<QString, QStringList>& themed() {
    // Each list is in order of preference, mostly symbolic names first and plain names after.
    // icon() takes the first name the theme can resolve.
    static const QHash<QString, QStringList> table = {
        {QStringLiteral("sparkles"), {QStringLiteral("starred-symbolic"), QStringLiteral("starred")}},
        {QStringLiteral("magnifyingglass"),
         {QStringLiteral("edit-find-symbolic"), QStringLiteral("edit-find")}},
        {QStringLiteral("doc.badge.waveform"),
         {QStringLiteral("audio-x-generic-symbolic"), QStringLiteral("document-open-symbolic"),
          QStringLiteral("document-open")}},
        {QStringLiteral("clock"),
         {QStringLiteral("document-open-recent-symbolic"), QStringLiteral("document-open-recent")}},
        {QStringLiteral("gear"),
         {QStringLiteral("emblem-system-symbolic"), QStringLiteral("preferences-system-symbolic"),
          QStringLiteral("preferences-system")}},
        {QStringLiteral("cloud"),
         {QStringLiteral("weather-overcast-symbolic"), QStringLiteral("weather-overcast")}},
        {QStringLiteral("desktopcomputer"),
         {QStringLiteral("computer-symbolic"), QStringLiteral("computer")}},
        {QStringLiteral("arrow.down.circle"),
         {QStringLiteral("software-update-available-symbolic"), QStringLiteral("go-down-symbolic"),
          QStringLiteral("go-down")}},
        {QStringLiteral("speaker.wave.2"),
         {QStringLiteral("audio-volume-medium-symbolic"), QStringLiteral("audio-volume-medium")}},
        {QStringLiteral("app.badge.checkmark"),
         {QStringLiteral("application-x-executable-symbolic"), QStringLiteral("application-x-executable")}},
        {QStringLiteral("hand.raised"),
         {QStringLiteral("action-unavailable-symbolic"), QStringLiteral("dialog-warning-symbolic"),
          QStringLiteral("dialog-warning")}},
        {QStringLiteral("calendar"),
         {QStringLiteral("x-office-calendar-symbolic"), QStringLiteral("x-office-calendar")}},
        {QStringLiteral("sum"),
         {QStringLiteral("accessories-calculator-symbolic"), QStringLiteral("accessories-calculator")}},
        {QStringLiteral("number"),
         {QStringLiteral("view-list-ordered-symbolic"), QStringLiteral("view-list-symbolic"),
          QStringLiteral("view-list")}},
        {QStringLiteral("text.bubble"),
         {QStringLiteral("chat-message-new-symbolic"), QStringLiteral("user-available-symbolic"),
          QStringLiteral("mail-message-new")}},
        {QStringLiteral("doc.on.doc"), {QStringLiteral("edit-copy-symbolic"), QStringLiteral("edit-copy")}},
    };
    return table;
}

QPixmap drawnPixmap(const Draw& draw, const QColor& colour, int px) {
    QPixmap pm(px, px);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Scaling maps the 16-unit drawing onto px pixels. For example, size 16 at scale 2 gives px =
    // 32 and a factor of 2.
    p.scale(px / 16.0, px / 16.0);
    draw(p, colour);
    return pm;
}

QPixmap tinted(const QPixmap& source, const QColor& colour) {
    QPixmap pm = source;
    QPainter p(&pm);
    // SourceIn keeps each pixel's alpha and replaces its colour, so the shape turns one solid
    // colour and its soft edges are preserved.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(pm.rect(), colour);
    return pm;
}

// Without a desktop theme (a bare X session) Qt looks only in "hicolor", which
// has none of these; Adwaita is the usual companion of the symbolic names.
void ensureFallbackTheme() {
    // The lambda runs only once, on the first call, so a fallback theme chosen later by other code
    // is not overridden again.
    static const bool once = [] {
        if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
            QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
        return true;
    }();
    (void)once;
}

} // namespace

namespace Symbols {

QStringList themeNames(const QString& name) {
    // QHash::value returns an empty list for a name that is not in the table.
    return themed().value(name);
}

QIcon icon(const QString& name, const QColor& colour, int size) {
    QIcon out;
    // Both drawn() calls return the same static table, so the iterator and constEnd() belong to
    // one container.
    if (auto it = drawn().constFind(name); it != drawn().constEnd()) {
        for (int scale : {1, 2}) {
            // Renders at size and at twice size, then marks each with its device pixel ratio so
            // both have the logical size given. QIcon then picks the sharper one on high-DPI
            // screens.
            QPixmap pm = drawnPixmap(*it, colour, size * scale);
            pm.setDevicePixelRatio(scale);
            out.addPixmap(pm);
        }
        return out;
    }
    if (name == QLatin1String("cassette")) { // our own glyph, shipped as a resource
        for (const char* file : {":/icons/cassetteTemplate.png", ":/icons/cassetteTemplate@2x.png"}) {
            QPixmap pm(QString::fromLatin1(file));
            // A missing file is skipped. If both are missing, the icon comes back empty.
            if (pm.isNull()) continue;
            // An 18-pixel file gets ratio 1 and a 36-pixel file gets ratio 2. Either way the
            // logical size is 18, whatever size was requested.
            pm.setDevicePixelRatio(pm.width() / 18.0); // the glyph is drawn on an 18-point grid
            // A default-constructed QColor is invalid, and with it the image keeps the colours it
            // shipped with.
            out.addPixmap(colour.isValid() ? tinted(pm, colour) : pm);
        }
        return out;
    }
    ensureFallbackTheme();
    // The first candidate the theme resolves ends the search, even if none of its pixmaps load.
    // Later candidates are then not tried.
    for (const QString& themeName : themeNames(name)) {
        const QIcon theme = QIcon::fromTheme(themeName);
        if (theme.isNull()) continue;
        for (int scale : {1, 2}) {
            // Asks the theme icon for a pixmap of the logical size at device ratio 1 and then 2.
            QPixmap pm = theme.pixmap(QSize(size, size), scale);
            if (pm.isNull()) continue;
            out.addPixmap(colour.isValid() ? tinted(pm, colour) : pm);
        }
        return out;
    }
    return out;
}

} // namespace Symbols
