/*
 * Finds the runs of one line of text where a character is followed by the emoji presentation
 * selector, and lays that line out so those runs use a colour emoji font while the rest keeps the
 * caller's font. layout() builds a non-wrapping, one-line QTextLayout with one format range per
 * run. extraWidth() compares that layout's width with the font's own measure, and draw() places
 * and paints the layout as one line of drawText would. All three give their do-nothing result
 * (null, 0, false) when the text has no selector, has a newline, or finds no colour font.
 */
#include "ui/ColourEmoji.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QTextCharFormat>
#include <QtMath>

#include <limits>

namespace {

constexpr char16_t presentationSelector = 0xFE0F;
constexpr char16_t keycap = 0x20E3;
constexpr char16_t joiner = 0x200D;

// The index after the character (a surrogate pair is one) at `i`.
qsizetype after(const QString& text, qsizetype i) {
    // A high surrogate counts as a pair only when a low surrogate follows inside the text; a lone
    // surrogate steps one unit. For example, a pair starting at 3 gives 5, and a plain letter at 3
    // gives 4.
    const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
    return i + (pair ? 2 : 1);
}

// The runs of `text` that ask to be drawn as emoji.
QList<QTextLayout::FormatRange> emojiRuns(const QString& text, const QTextCharFormat& format) {
    QList<QTextLayout::FormatRange> runs;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        qsizetype end = after(text, i);
        // A run can only begin at a character whose next unit is the selector; any other character
        // is skipped whole.
        if (end >= n || text.at(end) != presentationSelector) {
            i = end;
            continue;
        }
        // The selector is included, then the run grows over any keycaps and joined characters that
        // follow.
        ++end;
        while (end < n) {
            if (text.at(end) == keycap) {
                ++end;
            } else if (text.at(end) == joiner && end + 1 < n) {
                end = after(text, end + 1);
                if (end < n && text.at(end) == presentationSelector) ++end;
            } else {
                break;
            }
        }
        // Example: "x", selector, keycap gives end 1 (the selector), then 2, then 3 past the
        // keycap, so the run is (0, 3). The ranges take int, hence the casts.
        runs.append({int(i), int(end - i), format});
        i = end;
    }
    return runs;
}

} // namespace

namespace ColourEmoji {

QString family() {
    // The search runs once per process through the function-local static, so a font installed
    // later goes unseen.
    static const QString found = [] {
        for (const QString& f :
             {QStringLiteral("Noto Color Emoji"), QStringLiteral("Twemoji"), QStringLiteral("JoyPixels")})
            if (QFontDatabase::hasFamily(f)) return f;
        return QString();
    }();
    return found;
}

std::unique_ptr<QTextLayout> layout(const QString& text, const QFont& font, const QPaintDevice* device) {
    // Text with a newline is refused because only one line is ever created below.
    if (!text.contains(QChar(presentationSelector)) || text.contains(u'\n') || family().isEmpty())
        return nullptr;
    QFont emoji = font;
    emoji.setFamilies({family()});
    QTextCharFormat format;
    format.setFont(emoji);
    const QList<QTextLayout::FormatRange> runs = emojiRuns(text, format);
    // The runs are empty when every selector stands at the very start, with no character before
    // it.
    if (runs.isEmpty()) return nullptr;
    auto out = std::make_unique<QTextLayout>(text, font, device);
    out->setFormats(runs);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    out->setTextOption(option);
    out->beginLayout();
    QTextLine line = out->createLine();
    // Together with NoWrap, a width no text reaches keeps the whole text on the one line.
    line.setLineWidth(std::numeric_limits<int>::max() / 2);
    out->endLayout();
    return out;
}

int extraWidth(const QString& text, const QFont& font, const QPaintDevice* device) {
    const std::unique_ptr<QTextLayout> drawn = layout(text, font, device);
    if (!drawn) return 0;
    const qreal own = QFontMetricsF(font, device).horizontalAdvance(text);
    // Both widths are rounded up before subtracting, and the result is clamped at 0, so a layout
    // narrower than the font's measure adds nothing.
    return std::max(0, qCeil(drawn->lineAt(0).naturalTextWidth()) - qCeil(own));
}

bool draw(QPainter& painter, const QRect& rect, Qt::Alignment alignment, Qt::LayoutDirection direction,
          const QString& text, const QBrush& brush) {
    const std::unique_ptr<QTextLayout> drawn = layout(text, painter.font(), painter.device());
    if (!drawn) return false;
    const QTextLine line = drawn->lineAt(0);
    // The line's height and baseline are those of the text's own font, so the
    // rest of the text stands where it stood.
    const QFontMetricsF own(painter.font(), painter.device());
    const qreal width = line.naturalTextWidth(), height = own.ascent() + own.descent();
    // This resolves leading and trailing alignment into left and right for the given direction.
    const Qt::Alignment align = QStyle::visualAlignment(direction, alignment);
    // Example: a rect 100 wide, text 60 wide and AlignHCenter give x += 20.
    qreal x = rect.x(), y = rect.y();
    if (align & Qt::AlignRight)
        x += rect.width() - width;
    else if (align & Qt::AlignHCenter)
        x += (rect.width() - width) / 2;
    if (align & Qt::AlignBottom)
        y += rect.height() - height;
    else if (align & Qt::AlignVCenter)
        y += (rect.height() - height) / 2;
    painter.save();
    // The clip applies only when the text overflows, as the header promises.
    if (width > rect.width() || height > rect.height()) painter.setClipRect(rect, Qt::IntersectClip);
    // QTextLayout draws its text with the painter's pen, so the brush becomes the pen and keeps
    // the current width.
    painter.setPen(QPen(brush, painter.pen().widthF()));
    // Shifting down by the font's ascent minus the line's ascent puts the layout's baseline on the
    // font's own baseline. Without it, a taller emoji ascent would push the text down.
    drawn->draw(&painter, QPointF(x, y + own.ascent() - line.ascent()));
    painter.restore();
    return true;
}

} // namespace ColourEmoji
