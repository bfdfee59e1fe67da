#include "FakePlatform.h"
#include "PrivateServers.h"
#include "core/AppSettings.h"
#include "core/AppState.h"
#include "menubar/EqualizerOverlay.h"
#include "menubar/EqualizerPanel.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status // Xlib's macro would rename AppState::Status

// On a real X server: showing the overlay leaves the keyboard focus where it
// was, and the overlay tells the window manager it takes no input.
class TestDesktopOverlay : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;
    Display* display = nullptr;

    Window inputFocus() {
        Window w = 0;
        int revert = 0;
        XGetInputFocus(display, &w, &revert);
        return w;
    }
    QList<Atom> atoms(Window w, const char* property) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        QList<Atom> out;
        if (XGetWindowProperty(display, w, XInternAtom(display, property, False), 0, 64, False, XA_ATOM,
                               &type, &format, &count, &after, &data) == Success &&
            data) {
            for (unsigned long i = 0; i < count; ++i)
                out << reinterpret_cast<Atom*>(data)[i];
            XFree(data);
        }
        return out;
    }

  private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) QSKIP("needs an X server");
        display = XOpenDisplay(nullptr);
        QVERIFY(display);
        fake = std::make_unique<FakePlatform>();
        AppSettings::shared().setValue(QStringLiteral("equalizerEnabled"), true);
    }
    void cleanupTestCase() {
        fake.reset();
        if (display) XCloseDisplay(display);
    }

    void showingKeepsTheFocus() {
        QLineEdit editor;
        editor.setWindowTitle(QStringLiteral("editor"));
        editor.show();
        editor.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&editor));
        editor.setFocus();
        XSync(display, False);
        const Window focused = inputFocus();

        EqualizerOverlay overlay;
        AppState::shared().setStatus(AppState::Status::recording());
        overlay.show();
        QVERIFY(QTest::qWaitForWindowExposed(overlay.panel()));
        QTest::qWait(200); // let any focus change the server would make arrive
        XSync(display, False);

        QCOMPARE(inputFocus(), focused);
        QVERIFY(editor.isActiveWindow());
        QVERIFY(editor.hasFocus());
        QVERIFY(!overlay.panel()->isActiveWindow());

        const Window panel = static_cast<Window>(overlay.panel()->winId());
        XWMHints* hints = XGetWMHints(display, panel);
        QVERIFY(hints);
        QVERIFY(hints->flags & InputHint);
        QCOMPARE(hints->input, False);
        XFree(hints);
        QVERIFY(atoms(panel, "_NET_WM_STATE").contains(XInternAtom(display, "_NET_WM_STATE_ABOVE", False)));

        // Bottom centre of the 1280 x 800 screen (no window manager reserves space here).
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(overlay.panel()->pos(), EqualizerPanel::bottomPosition(available, QSize(62, 42)));

        overlay.hide();
        QTRY_VERIFY(!overlay.panel()->isVisible());
        QCOMPARE(inputFocus(), focused);
        AppState::shared().setStatus(AppState::Status::ready());
    }
};

// An X server of its own: another desktop test running at the same time on a
// shared display could take the focus this test watches.
int main(int argc, char** argv) {
    PrivateXServer x;
    if (!x.start()) {
        qCritical("could not start an X server");
        return 1;
    }
    qputenv("DISPLAY", x.display().toLocal8Bit());
    QApplication app(argc, argv);
    TestDesktopOverlay test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktop_overlay.moc"
