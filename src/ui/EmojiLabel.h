#pragma once

#include <QLabel>

// A label whose plain one-line text draws its emoji in colour (ColourEmoji);
// any other label (a picture, rich text, wrapped lines, a margin, an indent,
// a frame, no such emoji) is drawn and measured exactly as a QLabel.
class EmojiLabel : public QLabel {
    Q_OBJECT
  public:
    explicit EmojiLabel(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // Whether the text is drawn here rather than by QLabel.
    bool drawsItself() const;
    int extraWidth() const;
};
