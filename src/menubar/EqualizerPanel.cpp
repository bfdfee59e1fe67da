#include "menubar/EqualizerPanel.h"

#include <QScreen>

// Bypassing the window manager (override-redirect on X11) keeps the panel
// above full-screen windows, which managers stack above every "above" window,
// and on every workspace, since managers switch only the windows they manage.
EqualizerPanel::EqualizerPanel()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint) {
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
