#include "FakePlatform.h"
#include "search/SearchPanel.h"
#include "search/SearchPanelManager.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

using State = SearchPanelManager::State;

// On a real X server: the panel stands above an ordinary window, asks to be
// on every workspace, takes the keyboard focus, hides on Escape and only
// hides (state kept) when the window manager's close arrives.
class TestDesktopSearchPanel : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;
    Display* display = nullptr;

    QList<quint32> cardinals(Window w, const char* property, Atom type) {
        Atom actual;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        QList<quint32> out; // format-32 items arrive as longs; the wire holds 32 bits
        if (XGetWindowProperty(display, w, XInternAtom(display, property, False), 0, 64, False, type, &actual,
                               &format, &count, &after, &data) == Success &&
            data) {
            for (unsigned long i = 0; i < count; ++i)
                out << static_cast<quint32>(reinterpret_cast<unsigned long*>(data)[i]);
            XFree(data);
        }
        return out;
    }
    // The root's children from bottom to top.
    QList<Window> stacking() {
        Window root, parent, *children = nullptr;
        unsigned int count = 0;
        QList<Window> out;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count; ++i)
                out << children[i];
            XFree(children);
        }
        return out;
    }
    // The top-level X window of a widget, through any frame a window manager added.
    Window topLevel(QWidget* w) {
        Window window = static_cast<Window>(w->winId());
        while (true) {
            Window root, parent, *children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(display, window, &root, &parent, &children, &count)) return window;
            if (children) XFree(children);
            if (parent == root) return window;
            window = parent;
        }
    }
    int xdotool(const QStringList& args) {
        return QProcess::execute(QStringLiteral("/usr/bin/xdotool"), args);
    }

  private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) QSKIP("needs an X server");
        display = XOpenDisplay(nullptr);
        QVERIFY(display);
        fake = std::make_unique<FakePlatform>();
    }
    void cleanupTestCase() {
        fake.reset();
        if (display) XCloseDisplay(display);
    }

    void aboveOtherWindowsOnEveryWorkspace() {
        QWidget ordinary;
        ordinary.setWindowTitle(QStringLiteral("ordinary"));
        ordinary.resize(900, 700);
        ordinary.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ordinary));

        SearchPanelManager m;
        m.setState(State::listening());
        m.show();
        SearchPanel* panel = m.panel();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        XSync(display, False);
        const Window window = static_cast<Window>(panel->winId());
        QCOMPARE(cardinals(window, "_NET_WM_DESKTOP", XA_CARDINAL), QList<quint32>{0xFFFFFFFFu});
        QVERIFY(cardinals(window, "_NET_WM_STATE", XA_ATOM)
                    .contains(quint32(XInternAtom(display, "_NET_WM_STATE_ABOVE", False))));
        const QList<Window> order = stacking();
        QVERIFY(order.indexOf(topLevel(panel)) > order.indexOf(topLevel(&ordinary)));
        QTRY_VERIFY(panel->isActiveWindow());

        // Escape from the keyboard, as a user presses it.
        QCOMPARE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}), 0);
        QTRY_VERIFY(!panel->isVisible());
        QCOMPARE(m.state(), State::hidden());

        // Shown again (the ordinary window raised meanwhile): above it once more, still everywhere.
        ordinary.raise();
        m.showResult({QStringLiteral("q"), QStringLiteral("a"), {}, {}});
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        XSync(display, False);
        QCOMPARE(cardinals(window, "_NET_WM_DESKTOP", XA_CARDINAL), QList<quint32>{0xFFFFFFFFu});
        const QList<Window> again = stacking();
        QVERIFY(again.indexOf(topLevel(panel)) > again.indexOf(topLevel(&ordinary)));

        // The title bar's close button: the window manager's delete request.
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = window;
        close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        close.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &close);
        XFlush(display);
        QTRY_VERIFY(!panel->isVisible());
        QCOMPARE(m.state().kind, State::Kind::Result);
    }
};

QTEST_MAIN(TestDesktopSearchPanel)
#include "tst_desktop_searchpanel.moc"
