#pragma once

#include <QLabel>

// A one-line plain-text label that gives way to its neighbours: when the row
// is too narrow it draws its text cut with "…" and offers the whole text as
// its tooltip. text() stays the whole text; what is measured and drawn is a
// bounded start of it, worked out again only when the text, the font or the
// width changes. Its emoji are in colour (ColourEmoji).
class ElidedLabel : public QLabel {
    Q_OBJECT
  public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    // The most of the text that is ever laid out: wider than any screen even
    // in the narrowest letters.
    static constexpr qsizetype excerptLength = 2000;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The text as drawn at the current width.
    QString shownText() const;
    bool isElided() const { return shownText() != text(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void refresh() const;
    void updateToolTip();

    // The text, font and width the shown text was worked out for.
    mutable QString forText_;
    mutable QFont forFont_;
    mutable int forWidth_ = -1;
    mutable QString excerpt_;
    mutable bool cut_ = false;
    mutable QString shown_;
    mutable int extra_ = 0; // how much wider its emoji in colour draw the excerpt
    mutable bool tipStale_ = false;
};
