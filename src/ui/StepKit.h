#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

// The pieces the setup wizard's screens are built of (and the settings
// window's local setup, which is the wizard's install step): texts in the
// platform's text styles, tinted cards, key badges and the two button looks.
namespace StepKit {

// Text sizes in logical pixels, after the platform's text styles.
namespace Size {
constexpr int title2 = 18;
constexpr int title3 = 16;
constexpr int headline = 13;
constexpr int body = 13;
constexpr int subheadline = 12;
constexpr int caption = 11;
} // namespace Size

// Hides a widget at once and deletes it once the current event is over: it
// may hold the button whose click is being handled.
void retire(QWidget* w);

QColor alpha(QColor c, double a);
QColor accent();
QColor purple();
// The widget's enabled text colour at opacity a (a card built while its
// window is disabled under a sheet is not greyed for good).
QColor secondaryFill(const QWidget* w, double a);
QString css(const QColor& c);

QLabel* text(const QString& s, int size, QFont::Weight weight, const QColor& colour,
             QWidget* parent = nullptr);
QLabel* centredText(const QString& s, int size, QFont::Weight weight, const QColor& colour);
// A card's bold title over its caption in the secondary colour.
QWidget* titleAndCaption(const QString& title, const QString& caption, const QPalette& pal);
// A symbol with a soft glow of its own colour under it.
QLabel* glowingSymbol(const QString& name, int size, const QColor& colour);

// A column whose elements are `spacing` apart; a stretch between two
// elements counts as one gap, so the elements never touch.
class Column {
  public:
    Column(QWidget* owner, int spacing);
    void add(QWidget* w, Qt::Alignment a = Qt::Alignment());
    void addSpace(int extra);
    void stretch();
    QVBoxLayout* layout() const { return layout_; }

  private:
    QVBoxLayout* layout_;
    int spacing_;
    bool started_ = false;
};

// A step's column, opened by its header and the space under it.
Column headed(QWidget* step, QWidget* header);

// A rounded panel with a fill and an outline; a click anywhere on it (outside
// a button inside) runs onTap when one is set.
class Card : public QWidget {
  public:
    explicit Card(int radius, QWidget* parent = nullptr);
    void setLook(const QColor& fill, const QColor& outline, double outlineWidth);
    void setOnTap(std::function<void()> onTap);
    QColor fill() const { return fill_; }
    QColor outline() const { return outline_; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    int radius_;
    QColor fill_ = Qt::transparent;
    QColor outline_ = Qt::transparent;
    double outlineWidth_ = 0;
    std::function<void()> onTap_;
};

// Text in a rounded, tinted box.
QLabel* badge(const QString& s, QFont::Weight weight, const QColor& colour, const QColor& fill, int padH,
              int padV, int radius);
// The width of the key badges' column: 120, or the widest badge when one is wider.
int badgeColumn(const QList<QLabel*>& badges);
// A slot `width` wide that holds w at its centre or leading edge.
QWidget* slotted(QWidget* w, int width, Qt::Alignment a);

// The accent-filled button in its large size, as wide as the step.
QPushButton* prominentButton(const QString& label, const QString& icon = QString());
// A small plain text button (no bezel, no fill).
QPushButton* plainButton(const QString& label, const QColor& colour);

} // namespace StepKit
