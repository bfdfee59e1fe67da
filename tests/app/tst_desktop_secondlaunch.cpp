#include "AppHome.h"
#include "PrivateServers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// The real app under a window manager and no task bar: the setup wizard,
// minimised, has no way back but a second start of the app, which must bring
// it back in front and exit.
class TestDesktopSecondLaunch : public QObject {
    Q_OBJECT
    PrivateXServer x;
    PrivateWindowManager wm;
    Display* display = nullptr;
    std::unique_ptr<AppHome> home;
    QProcess app, host;

    QProcessEnvironment environment() const { return home->environment(x.display()); }
    // The managed client window with this title (the window manager's list); 0 when there is none.
    Window client(const QByteArray& title) {
        Atom type;
        int format;
        unsigned long count = 0, after;
        unsigned char* data = nullptr;
        Window found = 0;
        if (XGetWindowProperty(display, DefaultRootWindow(display),
                               XInternAtom(display, "_NET_CLIENT_LIST", False), 0, 1024, False, XA_WINDOW,
                               &type, &format, &count, &after, &data) == Success &&
            data) {
            const auto* windows = reinterpret_cast<const Window*>(data);
            for (unsigned long i = 0; i < count && !found; ++i) {
                char* name = nullptr;
                if (XFetchName(display, windows[i], &name) && name && title == name) found = windows[i];
                if (name) XFree(name);
            }
            XFree(data);
        }
        return found;
    }
    // On screen: mapped and in the normal state (not minimised).
    bool onScreen(Window w) {
        XWindowAttributes attributes;
        if (!w || !XGetWindowAttributes(display, w, &attributes) || attributes.map_state != IsViewable)
            return false;
        const Atom wmState = XInternAtom(display, "WM_STATE", False);
        Atom type;
        int format;
        unsigned long count = 0, after;
        unsigned char* data = nullptr;
        long state = -1;
        if (XGetWindowProperty(display, w, wmState, 0, 2, False, wmState, &type, &format, &count, &after,
                               &data) == Success &&
            data) {
            if (count) state = reinterpret_cast<const long*>(data)[0];
            XFree(data);
        }
        return state == NormalState;
    }
    void startAgain() {
        QProcess again;
        again.setProcessEnvironment(environment());
        again.setStandardOutputFile(QProcess::nullDevice());
        again.setStandardErrorFile(QProcess::nullDevice());
        again.start(QStringLiteral(BRINDLEWAVE_BINARY), {});
        QVERIFY(again.waitForStarted());
        if (!again.waitForFinished(30000)) {
            AppHome::end(again);
            QFAIL("the second start did not exit");
        }
        QCOMPARE(again.exitStatus(), QProcess::NormalExit);
        QCOMPARE(again.exitCode(), 0);
    }

  private slots:
    void initTestCase() {
        QVERIFY(x.start());
        QVERIFY(wm.start(x.display()));
        display = XOpenDisplay(x.display().toLocal8Bit().constData());
        QVERIFY(display);
    }
    void cleanupTestCase() {
        if (display) XCloseDisplay(display);
    }
    void init() { home = std::make_unique<AppHome>(); }
    void cleanup() {
        AppHome::end(app);
        AppHome::end(host, 5000);
    }

    void minimisedWizardComesBack_data() {
        QTest::addColumn<bool>("trayHost");
        QTest::newRow("no tray host") << false;
        QTest::newRow("a tray host") << true;
    }
    void minimisedWizardComesBack() {
        QFETCH(bool, trayHost);
        if (trayHost) {
            QVERIFY(AppHome::startTrayHost(host, environment()));
            QTRY_VERIFY_WITH_TIMEOUT(client("panel") != 0, 10000);
        }
        app.setProcessEnvironment(environment());
        app.setStandardOutputFile(QProcess::nullDevice());
        app.setStandardErrorFile(QProcess::nullDevice());
        app.start(QStringLiteral(BRINDLEWAVE_BINARY), {});
        QVERIFY(app.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(home->log().contains(QStringLiteral("Onboarding panel shown")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(onScreen(client("Brindlewave Setup")), 10000);
        const Window wizard = client("Brindlewave Setup");

        // Minimised as the window manager's own control or keys do it. A loaded
        // machine's window manager may still be settling the window it just
        // mapped and pass over the request: ask until it is minimised.
        QDeadlineTimer deadline(60000);
        while (onScreen(wizard) && !deadline.hasExpired()) {
            QVERIFY(XIconifyWindow(display, wizard, DefaultScreen(display)));
            XFlush(display);
            QTest::qWait(500);
        }
        QVERIFY(!onScreen(wizard));

        startAgain();
        QTRY_VERIFY_WITH_TIMEOUT(onScreen(wizard), 10000);
        QVERIFY(app.state() == QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestDesktopSecondLaunch)
#include "tst_desktop_secondlaunch.moc"
