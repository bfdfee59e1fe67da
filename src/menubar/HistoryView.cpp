#include "menubar/HistoryView.h"

#include "core/TranscriptionHistory.h"
#include "menubar/Symbols.h"
#include "menubar/ViewStyle.h"
#include "platform/Clock.h"
#include "platform/Platform.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The entry's text, at most three lines, the last cut with an ellipsis.
class ClampedText : public QWidget {
  public:
    ClampedText(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
        setFont(ViewStyle::font(ViewStyle::bodySize));
        QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
    }
    const QString& text() const { return text_; }
    QStringList shownLines() const { return HistoryView::clampedLines(text_, font(), width()); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override {
        const int lines = std::max<qsizetype>(1, HistoryView::clampedLines(text_, font(), w).size());
        return lines * QFontMetrics(font()).lineSpacing();
    }
    QSize sizeHint() const override { return QSize(200, heightForWidth(200)); }
    QSize minimumSizeHint() const override { return QSize(50, QFontMetrics(font()).lineSpacing()); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        const QFontMetrics fm(font());
        int y = fm.ascent();
        for (const QString& line : shownLines()) {
            p.drawText(0, y, line);
            y += fm.lineSpacing();
        }
    }

  private:
    QString text_;
};

// Seven short texts in a row, 8 points apart, drawn by one widget (a long
// history has hundreds of these lines).
class MetaLine : public QWidget {
  public:
    explicit MetaLine(QWidget* parent) : QWidget(parent) {
        setFont(ViewStyle::font(ViewStyle::caption2Size));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setTexts(const QStringList& texts) {
        if (texts == texts_) return;
        texts_ = texts;
        setProperty("texts", texts_);
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        int w = 0;
        for (const QString& t : texts_)
            w += fm.horizontalAdvance(t) + spacing;
        return QSize(std::max(0, w - spacing), fm.height());
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(ViewStyle::tertiary(palette()));
        const QFontMetrics fm(font());
        int x = 0;
        for (const QString& t : texts_) {
            p.drawText(x, fm.ascent(), t);
            x += fm.horizontalAdvance(t) + spacing;
        }
    }

  private:
    static constexpr int spacing = 8;
    QStringList texts_;
};

// A light band behind the header.
class HeaderBar : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor c = ViewStyle::secondary(palette());
        c.setAlphaF(c.alphaF() * 0.05f);
        p.fillRect(rect(), c);
    }
};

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

struct EntryRow : QWidget {
    EntryRow(const TranscriptionEntry& e, QWidget* parent) : QWidget(parent), entry(e) {
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(12, 4, 12, 4);
        v->setSpacing(6);
        auto* h = new QHBoxLayout();
        h->setSpacing(8);
        text = new ClampedText(e.polishedText, this);
        h->addWidget(text, 1);
        copy = new QToolButton(this);
        copy->setObjectName(QStringLiteral("copyButton"));
        copy->setAutoRaise(true);
        copy->setIcon(Symbols::icon(QStringLiteral("doc.on.doc"), palette().color(QPalette::WindowText),
                                    ViewStyle::captionSize));
        copy->setIconSize(QSize(ViewStyle::captionSize, ViewStyle::captionSize));
        copy->setToolTip(QStringLiteral("Copy to clipboard"));
        const QString polished = e.polishedText;
        QObject::connect(copy, &QToolButton::clicked, copy,
                         [polished] { HistoryView::copyToClipboard(polished); });
        h->addWidget(copy, 0, Qt::AlignVCenter);
        v->addLayout(h);
        meta = new MetaLine(this);
        v->addWidget(meta);
    }
    TranscriptionEntry entry;
    ClampedText* text;
    QToolButton* copy;
    MetaLine* meta;
};

} // namespace

HistoryView::HistoryView(QWidget* parent) : HistoryView(TranscriptionHistory::shared(), parent) {}

HistoryView::HistoryView(TranscriptionHistory& history, QWidget* parent)
    : QWidget(parent), history_(history) {
    setFixedSize(viewWidth, viewHeight);
    build();
    connect(&history_, &TranscriptionHistory::entriesChanged, this, &HistoryView::reload);
    connect(&timeTimer_, &QTimer::timeout, this, &HistoryView::refreshTimes);
    reload();
}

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

QStringList HistoryView::clampedLines(const QString& text, const QFont& font, int width, int maxLines) {
    QStringList out;
    if (width <= 0 || maxLines <= 0) return out;
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    const QFontMetrics fm(font);
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        QString piece = flat.mid(line.textStart(), line.textLength());
        if (out.size() == maxLines - 1) {
            // Last shown line: everything left, cut to the width when it does not fit.
            const QString rest = flat.mid(line.textStart());
            const bool more = layout.createLine().isValid();
            QString last = rest;
            last.replace(QChar::LineSeparator, QLatin1Char(' '));
            piece = more ? fm.elidedText(last, Qt::ElideRight, width) : last;
            if (more && piece == last)
                piece = fm.elidedText(last + QStringLiteral("…"), Qt::ElideRight, width);
            out << piece;
            break;
        }
        if (piece.endsWith(QChar::LineSeparator)) piece.chop(1);
        out << piece;
    }
    layout.endLayout();
    return out;
}

void HistoryView::copyToClipboard(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

QDateTime HistoryView::now() const {
    return Platform::has<Clock>() ? Platform::get<Clock>().wallNow() : QDateTime::currentDateTimeUtc();
}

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
    emptyState_ = new QWidget(stack_);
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

    auto* scroll = new QScrollArea(stack_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listContainer_ = new QWidget(scroll);
    listLayout_ = new QVBoxLayout(listContainer_);
    listLayout_->setContentsMargins(0, 4, 0, 4);
    listLayout_->setSpacing(0);
    listLayout_->addStretch(1);
    scroll->setWidget(listContainer_);
    stack_->addWidget(scroll);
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
    connect(clearButton_, &QPushButton::clicked, this, [this] { history_.clear(); });
    f->addWidget(clearButton_);
    v->addWidget(footer);
}

void HistoryView::reload() {
    todayWords_->setText(QString::number(history_.todayWordCount()) + QStringLiteral(" words today"));
    totalWords_->setText(QString::number(history_.totalWordCount()) + QStringLiteral(" total"));
    transcriptions_->setText(QString::number(history_.totalCount()) + QStringLiteral(" transcriptions"));

    const QList<TranscriptionEntry>& entries = history_.entries();
    stack_->setCurrentIndex(entries.isEmpty() ? 0 : 1);
    clearButton_->setEnabled(!entries.isEmpty());

    // Keep the rows of entries still present, make the new ones, drop the rest.
    QHash<QUuid, QWidget*> kept;
    QList<QWidget*> ordered;
    ordered.reserve(entries.size());
    for (const TranscriptionEntry& e : entries) {
        QWidget* row = rowById_.take(e.id);
        if (!row || static_cast<EntryRow*>(row)->entry.polishedText != e.polishedText) {
            delete row;
            row = new EntryRow(e, listContainer_);
        }
        kept.insert(e.id, row);
        ordered.append(row);
    }
    qDeleteAll(rowById_);
    rowById_ = std::move(kept);
    for (QWidget* row : ordered)
        listLayout_->removeWidget(row);
    for (qsizetype i = 0; i < ordered.size(); ++i)
        listLayout_->insertWidget(static_cast<int>(i), ordered[i]);
    rows_ = std::move(ordered);
    refreshTimes();
}

void HistoryView::refreshTimes() {
    const QDateTime t = now();
    qint64 youngest = -1;
    for (QWidget* w : rows_) {
        auto* row = static_cast<EntryRow*>(w);
        row->meta->setTexts(metaTexts(row->entry, t));
        const qint64 age = row->entry.timestamp.secsTo(t);
        if (youngest < 0 || age < youngest) youngest = age;
    }
    // Seconds count while an entry is under a minute old; after that a
    // half-minute beat keeps the minutes right. Nothing ticks while hidden.
    if (isVisible() && !rows_.isEmpty())
        timeTimer_.start(youngest >= 0 && youngest < 60 ? 1000 : 30000);
    else
        timeTimer_.stop();
}

void HistoryView::showEvent(QShowEvent* e) {
    refreshTimes();
    QWidget::showEvent(e);
}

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

QWidget* HistoryView::rowAt(int index) const {
    return rows_.value(index);
}
