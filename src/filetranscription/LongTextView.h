#pragma once

#include <QList>
#include <QPlainTextEdit>
#include <QString>
#include <QTimer>

class QMimeData;
class QTextCursor;

// A text too long to lay out as styled text: plain text, laid out a block at a
// time, whose glyphs are kept for the lines on screen only. It fills a piece
// per turn of the event loop from its first showing on (when its width is
// known, so no line is laid out for a width it never has), and the panel
// answers meanwhile.
//
// The view lays out a block whole, again at each piece added to it, so a
// paragraph longer than `blockLength` is held as blocks of about that length,
// cut where a line may break anyway: one of megabytes would cost time and
// memory many times its size. The cuts are the view's alone: what is copied
// or dragged out is the text as given.
class LongTextView : public QPlainTextEdit {
  public:
    static constexpr qsizetype blockLength = 16 * 1024;

    explicit LongTextView(const QString& objectName, QWidget* parent = nullptr);
    void setLongText(const QString& text);

  protected:
    void showEvent(QShowEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;

  private:
    void fillPiece();
    void insertRun(QTextCursor& cursor, qsizetype end, bool cut);
    qsizetype nextCut(qsizetype from) const;
    qsizetype cutBefore(qsizetype from, qsizetype limit) const;

    QString text_;
    qsizetype filled_ = 0;
    qsizetype nextCut_ = 0;
    QList<int> cuts_; // the document positions of the block breaks the view put in, ascending
    QTimer fill_;
};
