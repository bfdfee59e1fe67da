#include "menubar/EqualizerPanel.h"

#include <QScreen>

EqualizerPanel::EqualizerPanel()
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(panelWidth, panelHeight);
    move(0, 0);
}

QPoint EqualizerPanel::bottomPosition(const QRect& available, const QSize& panelSize) {
    // Qt's y grows downward, so "20 above the bottom edge" is measured from the
    // bottom of the available area to the panel's bottom edge.
    const int x = available.x() + available.width() / 2 - panelSize.width() / 2;
    const int y = available.y() + available.height() - bottomMargin - panelSize.height();
    return QPoint(x, y);
}

void EqualizerPanel::positionAtBottom(QScreen* screen) {
    if (!screen) return;
    move(bottomPosition(screen->availableGeometry(), frameGeometry().size()));
}
