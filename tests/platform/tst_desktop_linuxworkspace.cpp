/*
 * Acts as the window manager on the current X display. It creates bare windows, gives them
 * WM_CLASS and _GTK_APPLICATION_ID, and publishes one as the root window's _NET_ACTIVE_WINDOW,
 * then asks LinuxWorkspace which application is in front. The expected ids show known classes and
 * GTK ids mapped to other ids, and an unknown class returned as its class name. An empty string
 * comes back for a window with neither property, a destroyed window, None, or no property at all.
 * Each setter syncs so the server holds the change before the workspace reads it.
 */
#include "platform/linux/LinuxWorkspace.h"

#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Plays the window manager: sets the root window's _NET_ACTIVE_WINDOW and the
// properties of a window of our own, then asks the workspace.
class TestDesktopLinuxWorkspace : public QObject {
    Q_OBJECT
    Display* d = nullptr;

    Window makeWindow() { return XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0); }
    void setActive(Window w) {
        const Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
        // A property of format 32 is passed as an array of long, so the window id goes through an
        // unsigned long.
        unsigned long value = w;
        XChangeProperty(d, DefaultRootWindow(d), active, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&value), 1);
        XSync(d, False);
    }
    void setClass(Window w, const char* name, const char* cls) {
        XClassHint hint{const_cast<char*>(name), const_cast<char*>(cls)};
        XSetClassHint(d, w, &hint);
        XSync(d, False);
    }
    void setGtkId(Window w, const QByteArray& id) {
        XChangeProperty(d, w, XInternAtom(d, "_GTK_APPLICATION_ID", False),
                        XInternAtom(d, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(id.constData()), id.size());
        XSync(d, False);
    }

  private slots:
    void initTestCase() {
        d = XOpenDisplay(nullptr);
        // Skipped, not failed, when no display can be opened.
        if (!d) QSKIP("no X display");
    }
    void cleanupTestCase() {
        if (d) XCloseDisplay(d);
    }

    void activeWindowsApplication() {
        LinuxWorkspace workspace;
        const Window slack = makeWindow();
        setClass(slack, "slack", "Slack");
        setActive(slack);
        QCOMPARE(workspace.frontmostApplicationId(), QStringLiteral("com.tinyspeck.slackmacgap"));

        const Window geary = makeWindow();
        setClass(geary, "geary", "Geary-Unknown");
        setGtkId(geary, "org.gnome.Geary"); // the GTK id wins over WM_CLASS
        setActive(geary);
        QCOMPARE(workspace.frontmostApplicationId(), QStringLiteral("com.apple.mail"));

        const Window terminal = makeWindow();
        setClass(terminal, "xterm", "XTerm");
        setActive(terminal);
        // An unmapped class comes back as the class part, XTerm, not the instance name xterm.
        QCOMPARE(workspace.frontmostApplicationId(), QStringLiteral("XTerm"));

        const Window bare = makeWindow();
        setActive(bare);
        // A window with neither property gives an empty id.
        QCOMPARE(workspace.frontmostApplicationId(), QString());
    }

    void vanishedOrMissingWindow() {
        LinuxWorkspace workspace;
        const Window gone = makeWindow();
        // Destroyed before it is named active, so the workspace queries a window that no longer
        // exists.
        XDestroyWindow(d, gone);
        XSync(d, False);
        setActive(gone);
        QCOMPARE(workspace.frontmostApplicationId(), QString()); // BadWindow does not end the process
        setActive(None);
        QCOMPARE(workspace.frontmostApplicationId(), QString());
        // Removing the property entirely is a third empty case, apart from None.
        XDeleteProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_ACTIVE_WINDOW", False));
        XSync(d, False);
        QCOMPARE(workspace.frontmostApplicationId(), QString());
    }
};

QTEST_GUILESS_MAIN(TestDesktopLinuxWorkspace)
#include "tst_desktop_linuxworkspace.moc"
