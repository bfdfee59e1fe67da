#include "search/SearchPanel.h"

#include "ui/WindowControls.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

SearchPanel::SearchPanel(QWidget* content) : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint) {
    // A close control and no title in the bar; the name stays for the app.
    WindowControls::closeOnly(this, true);
    setWindowTitle(QStringLiteral("Brindlewave Search"));
    setFixedSize(panelWidth, panelHeight);
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
}

void SearchPanel::showOnAllWorkspaces() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display()) return;
    Display* display = x11->display();
    const auto window = static_cast<Window>(winId());
    const Atom desktop = XInternAtom(display, "_NET_WM_DESKTOP", False);
    constexpr unsigned long allDesktops = 0xFFFFFFFFul;
    XChangeProperty(display, window, desktop, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&allDesktops), 1);
    if (isVisible()) {
        // A window manager takes a mapped window's desktop only as a request.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = desktop;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(allDesktops);
        event.xclient.data.l[1] = 1; // from an application
        XSendEvent(display, DefaultRootWindow(display), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }
    XFlush(display);
}

void SearchPanel::mousePressEvent(QMouseEvent* event) {
    // Only presses that no control took arrive here: the background.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    if (windowHandle() && windowHandle()->startSystemMove()) return;
    // No window manager to move it: follow the pointer ourselves.
    dragging_ = true;
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void SearchPanel::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return QWidget::mouseMoveEvent(event);
    move(event->globalPosition().toPoint() - dragOffset_);
}

void SearchPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_) return QWidget::mouseReleaseEvent(event);
    dragging_ = false;
}
