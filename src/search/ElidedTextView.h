#pragma once

#include <QString>
#include <QWidget>

// Plain text on at most `maxLines` lines, wrapped at word boundaries and cut
// with an ellipsis at the end of the last line when it does not fit. The text
// is drawn as given: never read as rich text or Markdown.
class ElidedTextView : public QWidget {
    Q_OBJECT
  public:
    explicit ElidedTextView(const QString& text, int maxLines = 1, Qt::Alignment alignment = Qt::AlignLeft,
                            QWidget* parent = nullptr);

    QString text() const { return text_; }
    // The lines as drawn at the current width.
    QStringList visibleLines() const { return linesFor(width()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return maxLines_ > 1; }
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

  private:
    QStringList linesFor(int width) const;
    QString text_;
    int maxLines_;
    Qt::Alignment alignment_;
};
