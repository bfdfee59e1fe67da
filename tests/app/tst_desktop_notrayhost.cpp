#include "AppHome.h"
#include "PrivateServers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

// The real app on a desktop of its own, with and without a tray host (stock
// GNOME has none): without one, its window must still be there to reach
// every action, Quit included.
class TestDesktopNoTrayHost : public QObject {
    Q_OBJECT
    PrivateXServer x;
    Display* display = nullptr;
    std::unique_ptr<AppHome> home;
    QProcess app, host;

    QProcessEnvironment environment() const { return home->environment(x.display()); }
    QString log() const { return home->log(); }
    // The viewable top-level window with this title; 0 when there is none.
    Window visibleWindow(const QByteArray& title) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count && !found; ++i) {
                XWindowAttributes attributes;
                char* name = nullptr;
                if (XGetWindowAttributes(display, children[i], &attributes) &&
                    attributes.map_state == IsViewable && XFetchName(display, children[i], &name) && name) {
                    if (title == name) found = children[i];
                }
                if (name) XFree(name);
            }
            if (children) XFree(children);
        }
        return found;
    }
    void close(Window w) { // as a window manager's close button does
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, w, False, NoEventMask, &e);
        XFlush(display);
    }

  private slots:
    void initTestCase() {
        QVERIFY(x.start());
        display = XOpenDisplay(x.display().toLocal8Bit().constData());
        QVERIFY(display);
        // The windows walked are the app's and the tray host's: one may be
        // gone between the listing and the next request, and Xlib's default
        // handler would end the test on that BadWindow.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    void cleanupTestCase() {
        if (display) XCloseDisplay(display);
    }
    void init() {
        home = std::make_unique<AppHome>();
        QVERIFY(QDir().mkpath(home->filePath(QStringLiteral(".config/Brindlewave"))));
        QFile conf(home->filePath(QStringLiteral(".config/Brindlewave/Brindlewave.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[General]\nhasCompletedOnboarding=true\n");
    }
    void cleanup() {
        AppHome::end(app);
        AppHome::end(host, 5000);
    }

    void withoutATrayHostTheWindowIsOrdinary_data() {
        QTest::addColumn<bool>("trayHost");
        QTest::newRow("no tray host") << false;
        QTest::newRow("a tray host") << true;
    }
    void withoutATrayHostTheWindowIsOrdinary() {
        QFETCH(bool, trayHost);
        if (trayHost) {
            QVERIFY(AppHome::startTrayHost(host, environment()));
            QTRY_VERIFY_WITH_TIMEOUT(visibleWindow("panel") != 0, 10000);
        }
        app.setProcessEnvironment(environment());
        app.setStandardOutputFile(QProcess::nullDevice());
        app.setStandardErrorFile(QProcess::nullDevice());
        app.start(QStringLiteral(BRINDLEWAVE_BINARY), {});
        QVERIFY(app.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("Ready!")), 30000);
        const QString line =
            QStringLiteral("No system tray found: the Brindlewave window opens as an ordinary window");
        if (trayHost) {
            QVERIFY(!log().contains(line));
            QCOMPARE(visibleWindow("Brindlewave"), Window(0));
            return;
        }
        QVERIFY(log().contains(line));
        QTRY_VERIFY_WITH_TIMEOUT(visibleWindow("Brindlewave") != 0, 10000);

        // Closed, it comes back with the next start of the app, which then exits.
        close(visibleWindow("Brindlewave"));
        QTRY_COMPARE_WITH_TIMEOUT(visibleWindow("Brindlewave"), Window(0), 10000);
        QVERIFY(app.state() == QProcess::Running);
        QProcess again;
        again.setProcessEnvironment(environment());
        again.start(QStringLiteral(BRINDLEWAVE_BINARY), {});
        QVERIFY(again.waitForFinished(30000));
        QCOMPARE(again.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(visibleWindow("Brindlewave") != 0, 10000);
    }
};

QTEST_GUILESS_MAIN(TestDesktopNoTrayHost)
#include "tst_desktop_notrayhost.moc"
