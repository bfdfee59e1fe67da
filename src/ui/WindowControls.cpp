#include "ui/WindowControls.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// The Motif hints' fields and bits, as window managers read them.
constexpr unsigned long kHintsFunctions = 1ul << 0;
constexpr unsigned long kHintsDecorations = 1ul << 1;
constexpr unsigned long kFunctionMove = 1ul << 2;
constexpr unsigned long kFunctionClose = 1ul << 5;
constexpr unsigned long kDecorationBorder = 1ul << 1;
constexpr unsigned long kDecorationTitle = 1ul << 3;

// Qt writes its own hints (with resize and a window menu) and the title when it
// creates the native window or changes its title: ours go on top each time.
class CloseOnlyHints : public QObject {
  public:
    CloseOnlyHints(QWidget* window, bool hideTitle)
        : QObject(window), window_(window), hideTitle_(hideTitle) {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange ||
                                   event->type() == QEvent::WindowTitleChange))
            apply();
        return false;
    }
    void apply() {
        if (!window_->testAttribute(Qt::WA_WState_Created)) return; // set when it is created
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!x11 || !x11->display()) return;
        Display* display = x11->display();
        const auto window = static_cast<Window>(window_->winId());
        const Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
        const unsigned long hints[5] = {kHintsFunctions | kHintsDecorations, kFunctionMove | kFunctionClose,
                                        kDecorationBorder | kDecorationTitle, 0, 0};
        XChangeProperty(display, window, motif, motif, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(hints), 5);
        if (hideTitle_) {
            // Empty rather than absent: a window manager names a window without one.
            XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                            XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace, nullptr, 0);
            XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace, nullptr, 0);
        }
        XFlush(display);
    }

  private:
    QWidget* window_;
    bool hideTitle_;
};

} // namespace

namespace WindowControls {

void closeOnly(QWidget* window, bool hideTitle) {
    window->setWindowFlags(
        (window->windowFlags() & ~(Qt::WindowMinMaxButtonsHint | Qt::WindowFullscreenButtonHint |
                                   Qt::WindowContextHelpButtonHint | Qt::WindowSystemMenuHint)) |
        Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    (new CloseOnlyHints(window, hideTitle))->apply();
}

} // namespace WindowControls
