/*
 * Draws a fixed text as at most maxLines_ lines at the widget's width. linesFor does all the
 * breaking, and heightForWidth, paintEvent and visibleLines each call it again for their width, so
 * what is measured and what is painted come from one place. A one-line view elides a flattened
 * copy of the text. A multi-line view lets QTextLayout wrap the text and elides only the remainder
 * on the last allowed line. Every size depends on the font, so a font change asks the layout to
 * query the geometry again.
 */
#include "search/ElidedTextView.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

ElidedTextView::ElidedTextView(const QString& text, int maxLines, Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), text_(text), maxLines_(std::max(1, maxLines)), alignment_(alignment) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A single line may shrink below its text width, because it elides instead, but it keeps a
    // fixed height.
    if (maxLines_ == 1) setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QStringList ElidedTextView::linesFor(int width) const {
    // A zero or negative width yields no lines; heightForWidth still reserves one line for that
    // case.
    if (width <= 0) return {};
    const QFontMetrics metrics(font());
    if (maxLines_ == 1) {
        // A line break in the text would not show on one line: shown as a space.
        QString flat = text_;
        flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return {metrics.elidedText(flat, Qt::ElideRight, width)};
    }
    QTextLayout layout(text_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // Example with maxLines_ 3: two wrapped lines are appended, then the third line created
        // takes all the remaining text, elided, whatever further wrapping would have made of it.
        if (lines.size() == maxLines_ - 1) {
            // The last line takes whatever is left, cut to fit.
            QString rest = text_.mid(line.textStart());
            rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
            lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        // Trimmed because a wrapped line keeps the whitespace it broke at.
        lines.append(text_.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

QSize ElidedTextView::sizeHint() const {
    const QFontMetrics metrics(font());
    const int oneLine = metrics.horizontalAdvance(text_) + 1;
    if (maxLines_ == 1) return {oneLine, metrics.height()};
    return {oneLine, heightForWidth(oneLine)};
}

QSize ElidedTextView::minimumSizeHint() const {
    return {0, QFontMetrics(font()).height()};
}

int ElidedTextView::heightForWidth(int width) const {
    const QFontMetrics metrics(font());
    // At least one line, even for empty text or a zero width, so a multi-line view never asks for
    // zero height.
    const qsizetype lines = std::max<qsizetype>(1, linesFor(width).size());
    return int(lines) * metrics.lineSpacing();
}

void ElidedTextView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics metrics(font());
    const QStringList lines = linesFor(width());
    const int total = int(lines.size()) * metrics.lineSpacing();
    // Lines are centred vertically only when AlignVCenter was given, otherwise they start at the
    // top. If the lines are taller than the widget, the offset goes negative and the overflow is
    // cut equally at the top and the bottom.
    int y = (alignment_ & Qt::AlignVCenter) ? (height() - total) / 2 : 0;
    for (const QString& line : lines) {
        const QRect box(0, y, width(), metrics.lineSpacing());
        // Each line is drawn in its own line-spacing box. The horizontal part of the alignment is
        // kept, and the vertical part is replaced by centring within that box.
        p.drawText(box, int(alignment_ & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine,
                   line);
        y += metrics.lineSpacing();
    }
}

void ElidedTextView::changeEvent(QEvent* event) {
    // Every size hint is derived from the font, so the layout must query sizeHint and
    // heightForWidth again.
    if (event->type() == QEvent::FontChange) updateGeometry();
    QWidget::changeEvent(event);
}
