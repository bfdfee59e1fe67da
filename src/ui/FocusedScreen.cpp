#include "ui/FocusedScreen.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

QScreen* FocusedScreen::find() {
    // A window just hidden can still hold the focus until another takes it.
    if (QWindow* w = QGuiApplication::focusWindow(); w && w->isVisible()) return w->screen();
    if (QScreen* s = QGuiApplication::screenAt(QCursor::pos())) return s;
    return QGuiApplication::primaryScreen();
}
