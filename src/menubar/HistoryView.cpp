/*
 * Builds the history window: a header of usage counts, a stack that switches between an
 * empty-state page and a list of stored transcriptions, and a footer button that clears the store.
 * A list model exposes the store's entries as rows, and one row delegate measures, paints and
 * hit-tests every row, caching each entry's wrapped lines by entry id and text width. The view
 * reloads counts, page and model whenever the store signals a change. A timer repaints the
 * relative times only while the window is visible, ticking every second or every half minute
 * depending on the newest entry's age. The static helpers (relative time, meta texts, line
 * clamping, clipboard) hold the text logic, so they can be called without building a window.
 */
#include "menubar/HistoryView.h"

#include "core/TranscriptionHistory.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "ui/Symbols.h"
#include "ui/ViewStyle.h"

#include <QAbstractListModel>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

// A light band behind the header.
class HeaderBar : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    // The band is the secondary text colour at a twentieth of its own alpha, so a fully opaque
    // secondary colour paints at alpha 0.05 and the header stays barely tinted in either theme.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor c = ViewStyle::secondary(palette());
        c.setAlphaF(c.alphaF() * 0.05f);
        p.fillRect(rect(), c);
    }
};

// Returns the row widget holding a symbol and an empty caption label; the label comes back through
// `text`, because reload() fills in the counts later and needs the pointer.
QWidget* symbolText(const QString& symbol, QLabel*& text, const QColor& colour, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    h->addWidget(ViewStyle::symbol(symbol, ViewStyle::captionSize, colour, w));
    text = ViewStyle::label(QString(), ViewStyle::captionSize, colour, w);
    h->addWidget(text);
    return w;
}

} // namespace

// The list's rows, straight from the store's entries (newest first).
class HistoryListModel : public QAbstractListModel {
  public:
    // Holds only a reference, so the store must outlive the model; row counts and texts are read
    // from the store on every call.
    HistoryListModel(TranscriptionHistory& history, QObject* parent)
        : QAbstractListModel(parent), history_(history) {}
    // A flat list: a valid parent would be a row asking for children, and rows have none.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(history_.entries().size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // Guards against an index that outlived a shrink of the store between the reset and the
        // view's next query.
        if (!index.isValid() || index.row() >= rowCount()) return {};
        // Only the display role carries text; the delegate reads entries straight from the store
        // rather than through this method.
        if (role == Qt::DisplayRole) return history_.entries()[index.row()].polishedText;
        return {};
    }
    // Nothing happens between begin and end because the data lives in the store; the reset only
    // makes attached views re-query the row count and re-measure every row.
    void reset() {
        beginResetModel();
        endResetModel();
    }

  private:
    TranscriptionHistory& history_;
};

// Draws one entry: up to three lines of its text with a copy button beside
// them, the meta line below, a thin separator under the row. One painter for
// all rows keeps a long history light.
class HistoryRowDelegate : public QStyledItemDelegate {
  public:
    static constexpr int hPad = 12;
    static constexpr int vPad = 4;
    static constexpr int lineGap = 6;
    static constexpr int metaGap = 8;
    // Side of the square copy button in pixels; textWidth() reserves it, plus metaGap, to the
    // right of the text.
    static constexpr int button = 22;

    HistoryRowDelegate(HistoryView& view, QObject* parent)
        : QStyledItemDelegate(parent), view_(view), body_(ViewStyle::font(ViewStyle::bodySize)),
          meta_(ViewStyle::font(ViewStyle::caption2Size)) {}

    // A 500-pixel row gives 500 - 24 - 8 - 22 = 446 pixels of text; the floor of 20 keeps
    // clampedLines() from receiving a zero or negative width on a tiny viewport.
    int textWidth(int rowWidth) const { return std::max(20, rowWidth - 2 * hPad - metaGap - button); }

    // A cached entry counts only if it was wrapped to the same width, so a resize re-lays out. For
    // example, lines cached at 446 and a viewport shrunk to 400 give 346, a miss that recomputes
    // and replaces the cached lines.
    QStringList lines(int row, int rowWidth) const {
        const TranscriptionEntry& e = view_.history_.entries()[row];
        const int w = textWidth(rowWidth);
        auto it = cache_.constFind(e.id);
        if (it != cache_.constEnd() && it->width == w) return it->lines;
        const QStringList out = HistoryView::clampedLines(e.polishedText, body_, w);
        // insert() replaces the previous width's lines, so the cache holds at most one entry per
        // id.
        cache_.insert(e.id, {w, out});
        return out;
    }
    // Entries never change, so their lines stay valid; drop those of entries
    // that are gone once they pile up.
    void prune() {
        const QList<TranscriptionEntry>& entries = view_.history_.entries();
        // The cache may grow past twice the entry count plus 16 before it is trimmed: with 10
        // entries, pruning starts only above 36 cached ids, so most reloads skip the rebuild.
        if (cache_.size() <= 2 * entries.size() + 16) return;
        QHash<QUuid, Lines> kept;
        // Only ids still in the store are carried over; lines of deleted or cleared entries are
        // dropped.
        for (const TranscriptionEntry& e : entries)
            if (auto it = cache_.constFind(e.id); it != cache_.constEnd()) kept.insert(e.id, *it);
        cache_ = std::move(kept);
    }

    // The button is right-aligned inside hPad and centred on the text block. With 2 lines of
    // 17-pixel spacing the text is 34 high, so y = top + 4 + (34 - 22) / 2 = top + 10; the +1 on x
    // is there because QRect::right() is left + width - 1.
    QRect copyRect(const QRect& rowRect, int row) const {
        // An empty text still counts as one line, matching sizeHint() and paint(), so the button
        // sits where the row reserved room.
        const int textHeight = int(std::max<qsizetype>(1, lines(row, rowRect.width()).size())) *
                               QFontMetrics(body_).lineSpacing();
        const int y = rowRect.top() + vPad + (textHeight - button) / 2;
        return QRect(rowRect.right() - hPad - button + 1, y, button, button);
    }

    // Uses the viewport's current width rather than the option's rect so rows re-wrap as the list
    // resizes. Height = top pad + text lines + gap + meta height + bottom pad + 1 for the
    // separator: 3 lines of 17 with a 13-pixel meta line give 4 + 51 + 6 + 13 + 4 + 1 = 79.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int width = view_.list_->viewport()->width();
        const int n = int(std::max<qsizetype>(1, lines(index.row(), width).size()));
        const int h =
            vPad + n * QFontMetrics(body_).lineSpacing() + lineGap + QFontMetrics(meta_).height() + vPad + 1;
        return QSize(width, h);
    }

    // Paints text, copy button, meta line and separator in that order; save() and restore() keep
    // one row's pen, brush and font from leaking into the next row painted with the same painter.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int row = index.row();
        const TranscriptionEntry& e = view_.history_.entries()[row];
        const QRect r = option.rect;
        const QPalette& pal = option.palette;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);

        // Text.
        p->setFont(body_);
        p->setPen(pal.color(QPalette::WindowText));
        const QFontMetrics fm(body_);
        // drawText() with a point takes a baseline, so the ascent is added to reach the first
        // line's baseline below the top pad.
        int y = r.top() + vPad + fm.ascent();
        const QStringList shown = lines(row, r.width());
        for (const QString& line : shown) {
            p->drawText(r.left() + hPad, y, line);
            y += fm.lineSpacing();
        }

        // Copy button, highlighted under the pointer.
        const QRect b = copyRect(r, row);
        // The paint call carries no mouse position, so the global cursor is mapped into the
        // viewport; the highlight needs both the row's hover state and the pointer inside the
        // button.
        const QPoint mouse = view_.list_->viewport()->mapFromGlobal(QCursor::pos());
        if ((option.state & QStyle::State_MouseOver) && b.contains(mouse)) {
            QColor h = pal.color(QPalette::WindowText);
            h.setAlphaF(0.1f);
            p->setPen(Qt::NoPen);
            p->setBrush(h);
            p->drawRoundedRect(b, 4, 4);
        }
        // The icon is the caption size and centred on the button's centre, leaving a margin inside
        // the 22-pixel square.
        const int icon = ViewStyle::captionSize;
        Symbols::icon(QStringLiteral("doc.on.doc"), ViewStyle::secondary(pal), icon)
            .paint(p, QRect(b.center() - QPoint(icon / 2, icon / 2), QSize(icon, icon)));

        // Meta line.
        const int textHeight = int(std::max<qsizetype>(1, shown.size())) * fm.lineSpacing();
        const int metaTop = r.top() + vPad + textHeight + lineGap;
        p->setFont(meta_);
        p->setPen(ViewStyle::tertiary(pal));
        const QFontMetrics mm(meta_);
        int x = r.left() + hPad;
        // The time is read anew at each paint, which is why a plain viewport repaint in
        // refreshTimes() is enough to update every "ago" text.
        for (const QString& t : HistoryView::metaTexts(e, view_.now())) {
            p->drawText(x, metaTop + mm.ascent(), t);
            // Each text is drawn where the previous one ended plus metaGap, so the dots sit evenly
            // between the items.
            x += mm.horizontalAdvance(t) + metaGap;
        }

        // Separator between rows.
        if (row + 1 < index.model()->rowCount()) {
            QColor line = pal.color(QPalette::WindowText);
            line.setAlphaF(0.1f);
            // r.bottom() is the last pixel row inside the rect, the extra pixel sizeHint() adds
            // for this line.
            p->fillRect(QRect(r.left() + hPad, r.bottom(), r.width() - 2 * hPad, 1), line);
        }
        p->restore();
    }

    // A left-button release inside the copy button copies the entry's full polished text, not the
    // clamped lines shown, and consumes the event. Every mouse move repaints the row so the button
    // highlight follows the pointer within a row, which the hover state alone does not signal;
    // returning false otherwise leaves the view's default handling.
    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() == Qt::LeftButton &&
                copyRect(option.rect, index.row()).contains(me->position().toPoint())) {
                HistoryView::copyToClipboard(view_.history_.entries()[index.row()].polishedText);
                return true;
            }
        }
        if (event->type() == QEvent::MouseMove) view_.list_->viewport()->update(option.rect);
        return false;
    }

    // A tooltip only over the copy button; elsewhere any tooltip is hidden and the event is still
    // claimed, so the base class never shows the row's text as a tooltip.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* itemView, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() == QEvent::ToolTip && copyRect(option.rect, index.row()).contains(event->pos())) {
            QToolTip::showText(event->globalPos(), QStringLiteral("Copy to clipboard"), itemView);
            return true;
        }
        QToolTip::hideText();
        return true;
    }

  private:
    // The width a set of lines was wrapped to, kept so lines() can tell whether they still fit.
    struct Lines {
        int width;
        QStringList lines;
    };
    HistoryView& view_;
    QFont body_;
    QFont meta_;
    // Mutable because the const lines() fills it, and lines() is called from the const paint() and
    // sizeHint().
    mutable QHash<QUuid, Lines> cache_;
};

// Delegates to the main constructor with the application-wide store.
HistoryView::HistoryView(QWidget* parent) : HistoryView(TranscriptionHistory::shared(), parent) {}

// build() must come before the connections and reload(), since reload() writes to the labels,
// stack, button and delegate that build() creates.
HistoryView::HistoryView(TranscriptionHistory& history, QWidget* parent)
    : QWidget(parent), history_(history) {
    setFixedSize(viewWidth, viewHeight);
    build();
    connect(&history_, &TranscriptionHistory::entriesChanged, this, &HistoryView::reload);
    connect(&timeTimer_, &QTimer::timeout, this, &HistoryView::refreshTimes);
    // The first reload fills the header and picks the page; refreshTimes() then stops the timer
    // because the widget is not yet visible.
    reload();
}

// Times in the future clamp to 0 and read "0 sec ago". Each unit truncates: 3599 s is "59 min
// ago", 90000 s is "1 day ago", 29 days is 2505600 / 604800 = "4 wk ago". Months are 30 days and
// years 365. Only "day"/"days" change with the count; the other units read the same for one or
// many.
QString HistoryView::relativeTime(const QDateTime& then, const QDateTime& now) {
    const qint64 s = std::max<qint64>(0, then.secsTo(now));
    auto span = [](qint64 n, const char* unit, const char* units) {
        return QStringLiteral("%1 %2 ago").arg(n).arg(QString::fromLatin1(n == 1 ? unit : units));
    };
    if (s < 60) return span(s, "sec", "sec");
    if (s < 3600) return span(s / 60, "min", "min");
    if (s < 86400) return span(s / 3600, "hr", "hr");
    if (s < 7 * 86400) return span(s / 86400, "day", "days");
    if (s < 30 * 86400) return span(s / (7 * 86400), "wk", "wk");
    if (s < 365 * 86400) return span(s / (30 * 86400), "mo", "mo");
    return span(s / (365 * 86400), "yr", "yr");
}

// The dots are separate items, so the painter spaces them like the other texts. For 12 words
// lasting 4.56 seconds the texts read "12w" and "4.6s".
QStringList HistoryView::metaTexts(const TranscriptionEntry& e, const QDateTime& now) {
    const QString dot = QStringLiteral("·");
    return {relativeTime(e.timestamp, now),
            dot,
            QString::number(e.wordCount) + QLatin1Char('w'),
            dot,
            QString::asprintf("%.1fs", e.duration),
            dot,
            e.mode};
}

// A zero or negative width or line count yields an empty list rather than laying anything out.
QStringList HistoryView::clampedLines(const QString& text, const QFont& font, int width, int maxLines) {
    QStringList out;
    if (width <= 0 || maxLines <= 0) return out;
    // A line of `width` pixels holds at most `width` visible characters: the
    // rest of a long text is never laid out (a hand-made history may hold
    // megabytes in one entry).
    const qsizetype bound = qsizetype(maxLines) * (qsizetype(width) + 1);
    const bool cut = text.size() > bound;
    QString flat = text.left(bound);
    // QTextLayout breaks lines on the Unicode line separator, not on a plain newline, so hard
    // breaks in the text start new lines.
    flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(flat, font);
    QTextOption option;
    // Wraps at word boundaries, falling back to breaking inside a word longer than the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    const QFontMetrics fm(font);
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        QString piece = flat.mid(line.textStart(), line.textLength());
        // On the last allowed line the laid-out piece is replaced by everything remaining,
        // flattened to one line and elided, so hidden text shows as an ellipsis rather than being
        // cut silently.
        if (out.size() == maxLines - 1) {
            // Last shown line: everything left, cut to the width when it does not fit.
            const QString rest = flat.mid(line.textStart());
            // More text exists if it was cut before layout or the layout can produce another line;
            // the extra line created here is never used, since the loop breaks right after.
            const bool more = cut || layout.createLine().isValid();
            QString last = rest;
            last.replace(QChar::LineSeparator, QLatin1Char(' '));
            piece = more ? fm.elidedText(last, Qt::ElideRight, width) : last;
            // elidedText() returns the text unchanged when it fits, which would hide that more
            // follows; appending the ellipsis and eliding again keeps the mark, e.g. a fitting
            // "hello" becomes "hello…", shortened only if that no longer fits.
            if (more && piece == last)
                piece = fm.elidedText(last + QStringLiteral("…"), Qt::ElideRight, width);
            out << piece;
            break;
        }
        // A forced break leaves its separator at the end of the piece; it is chopped so no glyph
        // is drawn for it.
        if (piece.endsWith(QChar::LineSeparator)) piece.chop(1);
        out << piece;
    }
    layout.endLayout();
    return out;
}

void HistoryView::copyToClipboard(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

// All relative times and the timer's choice of interval read this one clock, so the painted texts
// and the tick rate agree.
QDateTime HistoryView::now() const {
    return Platform::get<Clock>().wallNow();
}

// The stack's first page is the empty state and its second the list; reload() and
// showsEmptyState() rely on that order. The stack takes all spare height between the header and
// footer.
void HistoryView::build() {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    const QColor secondary = ViewStyle::secondary(palette());
    const QColor tertiary = ViewStyle::tertiary(palette());

    auto* header = new HeaderBar(this);
    header->setObjectName(QStringLiteral("header"));
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(12, 10, 12, 10);
    h->addWidget(symbolText(QStringLiteral("calendar"), todayWords_, secondary, header));
    h->addStretch(1);
    h->addWidget(symbolText(QStringLiteral("sum"), totalWords_, secondary, header));
    h->addStretch(1);
    h->addWidget(symbolText(QStringLiteral("number"), transcriptions_, secondary, header));
    v->addWidget(header);
    v->addWidget(ViewStyle::divider(this));

    stack_ = new QStackedWidget(this);
    // The stretches above and below centre the symbol and the two labels vertically on the page.
    auto* emptyState_ = new QWidget(stack_);
    {
        auto* e = new QVBoxLayout(emptyState_);
        e->setSpacing(12);
        e->addStretch(1);
        e->addWidget(ViewStyle::symbol(QStringLiteral("text.bubble"), 40, tertiary, emptyState_), 0,
                     Qt::AlignHCenter);
        QLabel* title = ViewStyle::label(QStringLiteral("No transcriptions yet"), ViewStyle::bodySize,
                                         secondary, emptyState_);
        e->addWidget(title, 0, Qt::AlignHCenter);
        e->addWidget(ViewStyle::label(QStringLiteral("Hold your hotkey and speak to get started"),
                                      ViewStyle::captionSize, tertiary, emptyState_),
                     0, Qt::AlignHCenter);
        e->addStretch(1);
    }
    stack_->addWidget(emptyState_);

    list_ = new QListView(stack_);
    list_->setFrameShape(QFrame::NoFrame);
    // No horizontal scrolling: every row is wrapped and elided to the viewport width instead.
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    // Adjust relays out the items whenever the view resizes, so rows are re-measured with the new
    // width.
    list_->setResizeMode(QListView::Adjust);
    // Mouse tracking delivers moves without a button held, which editorEvent() needs to keep the
    // button highlight current.
    list_->setMouseTracking(true);
    list_->viewport()->setAutoFillBackground(false);
    // Model and delegate are parented to the list, so they are destroyed with it.
    model_ = new HistoryListModel(history_, list_);
    delegate_ = new HistoryRowDelegate(*this, list_);
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    stack_->addWidget(list_);
    v->addWidget(stack_, 1);
    v->addWidget(ViewStyle::divider(this));

    auto* footer = new QWidget(this);
    auto* f = new QHBoxLayout(footer);
    f->setContentsMargins(8, 8, 8, 8);
    f->addStretch(1);
    clearButton_ = new QPushButton(QStringLiteral("Clear History"), footer);
    clearButton_->setFlat(true);
    clearButton_->setFont(ViewStyle::font(ViewStyle::captionSize));
    clearButton_->setCursor(Qt::PointingHandCursor);
    ViewStyle::setTextColour(clearButton_, ViewStyle::red());
    // Clearing goes through the store only; the view updates through entriesChanged and reload().
    connect(clearButton_, &QPushButton::clicked, this, [this] { history_.clear(); });
    f->addWidget(clearButton_);
    v->addWidget(footer);
}

// Refreshes the header, switches between the empty page and the list, and enables "Clear History"
// only when there is something to clear.
void HistoryView::reload() {
    todayWords_->setText(QString::number(history_.todayWordCount()) + QStringLiteral(" words today"));
    totalWords_->setText(QString::number(history_.totalWordCount()) + QStringLiteral(" total"));
    transcriptions_->setText(QString::number(history_.totalCount()) + QStringLiteral(" transcriptions"));

    const QList<TranscriptionEntry>& entries = history_.entries();
    stack_->setCurrentIndex(entries.isEmpty() ? 0 : 1);
    clearButton_->setEnabled(!entries.isEmpty());

    // Pruning before the reset trims the cache to the current entries before the rows are
    // re-measured.
    delegate_->prune();
    static_cast<HistoryListModel*>(model_)->reset();
    refreshTimes();
}

// Repaints first, so the times are current even when the timer is being stopped.
void HistoryView::refreshTimes() {
    list_->viewport()->update(); // the meta lines read the time as they paint
    const QList<TranscriptionEntry>& entries = history_.entries();
    // Hidden or empty: nothing to keep fresh; showEvent() calls this again and restarts the timer.
    if (!isVisible() || entries.isEmpty()) {
        timeTimer_.stop();
        return;
    }
    // Seconds count while the newest entry is under a minute old; after that a
    // half-minute beat keeps the minutes right. Nothing ticks while hidden.
    const qint64 youngest = entries.first().timestamp.secsTo(now());
    timeTimer_.start(youngest < 60 ? 1000 : 30000);
}

// By the time the show event arrives the widget counts as visible, so refreshTimes() starts the
// timer instead of stopping it.
void HistoryView::showEvent(QShowEvent* e) {
    refreshTimes();
    QWidget::showEvent(e);
}

// Stopping here keeps the timer from ticking for a hidden window, matching the check in
// refreshTimes().
void HistoryView::hideEvent(QHideEvent* e) {
    timeTimer_.stop();
    QWidget::hideEvent(e);
}

QStringList HistoryView::headerTexts() const {
    return {todayWords_->text(), totalWords_->text(), transcriptions_->text()};
}

bool HistoryView::showsEmptyState() const {
    return stack_->currentIndex() == 0;
}

int HistoryView::rowCount() const {
    return model_->rowCount();
}

// Uses the delegate's cache and the viewport's width, so the result is exactly what is painted; an
// out-of-range row gives an empty list.
QStringList HistoryView::shownLines(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    return delegate_->lines(row, list_->viewport()->width());
}

QStringList HistoryView::metaTextsAt(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    return metaTexts(history_.entries()[row], now());
}

// visualRect() is invalid for a row the view has not laid out, and then an empty rect comes back.
QRect HistoryView::copyButtonRect(int row) const {
    const QRect r = list_->visualRect(model_->index(row, 0));
    return r.isValid() ? delegate_->copyRect(r, row) : QRect();
}

QAbstractItemView* HistoryView::list() const {
    return list_;
}
