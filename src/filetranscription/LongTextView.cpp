#include "filetranscription/LongTextView.h"

#include "ui/ViewStyle.h"

#include <QMimeData>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {
// What the document takes for the end of a paragraph.
bool isBreak(QChar c) {
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator;
}
} // namespace

LongTextView::LongTextView(const QString& objectName, QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(objectName);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFont(ViewStyle::font(13));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    document()->setUndoRedoEnabled(false);
    document()->setDocumentMargin(16);
    viewport()->setAutoFillBackground(false);
    connect(&fill_, &QTimer::timeout, this, &LongTextView::fillPiece);
}

void LongTextView::setLongText(const QString& text) {
    fill_.stop();
    clear();
    text_ = text;
    filled_ = 0;
    cuts_.clear();
    nextCut_ = nextCut(0);
    if (isVisible()) fill_.start();
}

void LongTextView::showEvent(QShowEvent* event) {
    QPlainTextEdit::showEvent(event);
    if (filled_ < text_.size()) fill_.start();
}

void LongTextView::fillPiece() {
    qsizetype end = std::min(text_.size(), filled_ + 64 * 1024);
    if (end < text_.size() && text_.at(end - 1).isHighSurrogate()) --end;
    // A line break of two units is inserted whole.
    if (end < text_.size() && text_.at(end - 1) == u'\r' && text_.at(end) == u'\n') ++end;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    while (filled_ < end) {
        const qsizetype upTo = std::min(end, nextCut_);
        const bool cut = upTo == nextCut_ && nextCut_ < text_.size();
        insertRun(cursor, upTo, cut);
        if (!cut) continue;
        cuts_.append(cursor.position() - 1);
        nextCut_ = nextCut(filled_);
    }
    if (filled_ == text_.size()) fill_.stop();
}

// Adds the text up to `end`, and where `cut`, the break of a block after it
// in the same insertion, so that the view lays the finished block out once.
// The blocks of a cut paragraph take the direction it begins with; the
// paragraphs after it their own.
void LongTextView::insertRun(QTextCursor& cursor, qsizetype end, bool cut) {
    qsizetype last = end; // where the run's last paragraph begins
    while (last > filled_ && !isBreak(text_.at(last - 1)))
        --last;
    if (last > filled_) {
        if (cursor.blockFormat().layoutDirection() != Qt::LayoutDirectionAuto) {
            qsizetype i = filled_;
            while (!isBreak(text_.at(i)))
                ++i;
            cursor.insertText(text_.mid(filled_, i - filled_));
            filled_ = i + 1;
            if (text_.at(i) == QLatin1Char('\r') && filled_ < last && text_.at(filled_) == QLatin1Char('\n'))
                ++filled_;
            cursor.insertBlock(QTextBlockFormat());
        }
        if (filled_ < last) cursor.insertText(text_.mid(filled_, last - filled_));
        filled_ = last;
    }
    QString run = text_.mid(filled_, end - filled_);
    if (cut && cursor.blockFormat().layoutDirection() == Qt::LayoutDirectionAuto) {
        QTextBlockFormat format;
        format.setLayoutDirection((cursor.block().text() + run).isRightToLeft() ? Qt::RightToLeft
                                                                                : Qt::LeftToRight);
        cursor.setBlockFormat(format);
    }
    if (cut) run += QChar(QChar::ParagraphSeparator);
    cursor.insertText(run);
    filled_ = end;
}

// Where the block that starts at `from` is cut: the text's size when no
// paragraph from there on is longer than a block.
qsizetype LongTextView::nextCut(qsizetype from) const {
    for (;;) {
        const qsizetype limit = from + blockLength;
        if (limit >= text_.size()) return text_.size();
        qsizetype i = from;
        while (i < limit && !isBreak(text_.at(i)))
            ++i;
        if (i == limit) return cutBefore(from, limit);
        from = i + 1;
    }
}

// The last place at or before `limit` where a line may break, else the last
// place between two characters as the reader sees them.
qsizetype LongTextView::cutBefore(qsizetype from, qsizetype limit) const {
    const qsizetype start = std::max(from + 1, limit - blockLength / 4);
    const qsizetype end = std::min(text_.size(), limit + 64); // what the break at the limit depends on
    for (const auto type : {QTextBoundaryFinder::Line, QTextBoundaryFinder::Grapheme}) {
        QTextBoundaryFinder finder(type, text_.constData() + start, end - start);
        finder.setPosition(limit - start);
        if (finder.isAtBoundary() || finder.toPreviousBoundary() > 0) return start + finder.position();
    }
    return text_.at(limit - 1).isHighSurrogate() ? limit - 1 : limit;
}

QMimeData* LongTextView::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart(), end = cursor.selectionEnd();
    const auto first = std::lower_bound(cuts_.cbegin(), cuts_.cend(), start);
    const auto last = std::lower_bound(first, cuts_.cend(), end);
    if (first == last) return QPlainTextEdit::createMimeDataFromSelection();
    // One character a position, the cuts taken out from the back; the rest
    // as the document gives its plain text.
    QString text = cursor.selectedText();
    for (auto it = last; it != first;) {
        --it;
        text.remove(*it - start, 1);
    }
    for (QChar& c : text) {
        switch (c.unicode()) {
        case 0xfdd0: // the document's frame marks
        case 0xfdd1:
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
            c = QLatin1Char('\n');
            break;
        case QChar::Nbsp:
            c = QLatin1Char(' ');
            break;
        default:
            break;
        }
    }
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}
