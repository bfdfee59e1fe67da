#include "ui/WheelGuard.h"

#include <QEvent>
#include <QWidget>

void WheelGuard::install(QWidget* control) {
    control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(new WheelGuard(control));
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Wheel) return false;
    auto* control = static_cast<QWidget*>(watched);
    if (control->hasFocus()) return false;
    event->ignore(); // on to the parent: the scroll area
    return true;
}
