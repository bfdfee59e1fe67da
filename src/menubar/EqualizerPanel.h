#pragma once

#include <QWidget>

// The overlay's window: a small borderless, transparent panel that floats
// above other windows (full-screen ones too), shows on every workspace and
// never takes the keyboard focus.
class EqualizerPanel : public QWidget {
    Q_OBJECT
  public:
    static constexpr int panelWidth = 62;
    static constexpr int panelHeight = 42;
    static constexpr int bottomMargin = 20;

    EqualizerPanel();

    // Bottom centre of `screen`'s available area, 20 points above its bottom
    // edge. Without a screen the panel stays where it is.
    void positionAtBottom(QScreen* screen);
    // Where positionAtBottom puts a panel of `panelSize` on a screen whose
    // available area is `available` (y grows downward).
    static QPoint bottomPosition(const QRect& available, const QSize& panelSize);
};
