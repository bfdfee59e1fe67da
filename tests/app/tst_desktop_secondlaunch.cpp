#include "AppHome.h"
#include "PdfBytes.h"
#include "PrivateServers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <optional>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// The real app under a window manager and no task bar: the setup wizard or
// the search panel, minimised, has no way back but a second start of the app,
// which must bring it back in front and exit.
class TestDesktopSecondLaunch : public QObject {
    Q_OBJECT
    PrivateXServer x;
    PrivateWindowManager wm;
    Display* display = nullptr;
    std::unique_ptr<AppHome> home;
    QProcess app, host;
    // An X server of one test's own, and the display the app runs on.
    std::optional<PrivateXServer> ownX;
    QString displayName;

    QProcessEnvironment environment() const { return home->environment(displayName); }
    // The managed client window with this title (the window manager's list)
    // and, when given, this window type; 0 when there is none.
    Window client(const QByteArray& title, const char* windowType = nullptr) {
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
                XFetchName(display, windows[i], &name);
                if (title == QByteArray(name) &&
                    (!windowType ||
                     firstAtom(windows[i], "_NET_WM_WINDOW_TYPE") == XInternAtom(display, windowType, False)))
                    found = windows[i];
                if (name) XFree(name);
            }
            XFree(data);
        }
        return found;
    }
    // The bytes of a window's property (32-bit items as the longs Xlib hands out).
    QByteArray property(Window w, Atom name, Atom type) {
        Atom actual;
        int format;
        unsigned long count = 0, after;
        unsigned char* data = nullptr;
        QByteArray out;
        if (XGetWindowProperty(display, w, name, 0, 1 << 20, False, type, &actual, &format, &count, &after,
                               &data) == Success &&
            data) {
            out = QByteArray(reinterpret_cast<const char*>(data),
                             int(count) * (format == 32 ? int(sizeof(long)) : format / 8));
            XFree(data);
        }
        return out;
    }
    Atom firstAtom(Window w, const char* name) {
        const QByteArray atoms = property(w, XInternAtom(display, name, False), XA_ATOM);
        return atoms.size() >= int(sizeof(long)) ? Atom(reinterpret_cast<const long*>(atoms.constData())[0])
                                                 : None;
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
    // A mapped top-level window of the app that no window manager frames:
    // the menu-bar window, a popup as a menu is.
    bool popupShown() {
        Window root, parent;
        Window* children = nullptr;
        unsigned int count = 0;
        bool found = false;
        if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return false;
        for (unsigned int i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, children[i], &attributes) || !attributes.override_redirect ||
                attributes.map_state != IsViewable)
                continue;
            found = property(children[i], XA_WM_CLASS, XA_STRING).startsWith("brindlewave");
        }
        if (children) XFree(children);
        return found;
    }
    // Starts the app, set up already or not (the wizard then shows), with or
    // without a tray host.
    void launch(bool onboarded, bool trayHost) {
        if (onboarded) {
            QVERIFY(QDir().mkpath(home->filePath(QStringLiteral(".config/Brindlewave"))));
            QFile conf(home->filePath(QStringLiteral(".config/Brindlewave/Brindlewave.conf")));
            QVERIFY(conf.open(QIODevice::WriteOnly));
            conf.write("[General]\nhasCompletedOnboarding=true\n");
        }
        if (trayHost) {
            QVERIFY(AppHome::startTrayHost(host, environment()));
            QTRY_VERIFY_WITH_TIMEOUT(client("panel") != 0, 10000);
        }
        app.setProcessEnvironment(environment());
        app.setStandardOutputFile(QProcess::nullDevice());
        app.setStandardErrorFile(QProcess::nullDevice());
        app.start(QStringLiteral(BRINDLEWAVE_BINARY), {});
        QVERIFY(app.waitForStarted());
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
    void init() {
        home = std::make_unique<AppHome>();
        displayName = x.display();
    }
    void cleanup() {
        AppHome::end(app);
        AppHome::end(host, 5000);
        ownX.reset();
    }

    void minimisedWindowComesBack_data() {
        QTest::addColumn<bool>("trayHost");
        QTest::addColumn<bool>("search"); // the search panel, else the setup wizard
        QTest::newRow("wizard, no tray host") << false << false;
        QTest::newRow("wizard, a tray host") << true << false;
        QTest::newRow("search panel") << true << true;
    }
    void minimisedWindowComesBack() {
        QFETCH(bool, trayHost);
        QFETCH(bool, search);
        // The search panel shows no title: it is the app's one utility window.
        const auto find = [this, search] {
            return search ? client(QByteArray(), "_NET_WM_WINDOW_TYPE_UTILITY") : client("Brindlewave Setup");
        };
        // Set up before a voice search: no wizard in front of the panel.
        launch(search, trayHost);
        if (QTest::currentTestFailed()) return;
        if (search) {
            QTRY_VERIFY_WITH_TIMEOUT(home->log().contains(QStringLiteral("Ready!")), 30000);
            // A double tap of the Control hotkey, held: a voice search opens the panel.
            QProcess keys;
            keys.setProcessEnvironment(environment());
            keys.start(QStringLiteral("/usr/bin/xdotool"),
                       {QStringLiteral("key"), QStringLiteral("Control_L"), QStringLiteral("keydown"),
                        QStringLiteral("Control_L"), QStringLiteral("sleep"), QStringLiteral("0.3"),
                        QStringLiteral("keyup"), QStringLiteral("Control_L")});
            QVERIFY(keys.waitForFinished(10000));
            QCOMPARE(keys.exitCode(), 0);
            QTRY_VERIFY_WITH_TIMEOUT(home->log().contains(QStringLiteral("startSearchRecording")), 10000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(home->log().contains(QStringLiteral("Onboarding panel shown")), 30000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(onScreen(find()), 10000);
        const Window window = find();
        // The window manager ties the window to the app's menu entry and shows its icon.
        QCOMPARE(property(window, XA_WM_CLASS, XA_STRING), QByteArray("brindlewave\0Brindlewave\0", 24));
        const QByteArray icon = property(window, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL);
        QVERIFY(icon.size() >= 2 * int(sizeof(long)));
        // The smallest first: 16 x 16, its second row coral (the tile's top edge).
        QVERIFY(icon.size() >= (2 + 16 * 16) * int(sizeof(long)));
        const auto* argb = reinterpret_cast<const long*>(icon.constData());
        QCOMPARE(argb[0], 16L);
        QCOMPARE(argb[1], 16L);
        QCOMPARE(quint32(argb[2 + 16 + 8]), 0xfff25940u);

        // Minimised as the window manager's own control or keys do it. A loaded
        // machine's window manager may still be settling the window it just
        // mapped and pass over the request: ask until it is minimised.
        QDeadlineTimer deadline(60000);
        while (onScreen(window) && !deadline.hasExpired()) {
            QVERIFY(XIconifyWindow(display, window, DefaultScreen(display)));
            XFlush(display);
            QTest::qWait(500);
        }
        QVERIFY(!onScreen(window));

        startAgain();
        QTRY_VERIFY_WITH_TIMEOUT(onScreen(window), 10000);
        QVERIFY(app.state() == QProcess::Running);
    }

    // With no window open, a second start opens the menu-bar window beside
    // the tray icon, as a click on the icon does.
    void nothingOpenShowsTheMenuBarWindow() {
        launch(true, true);
        if (QTest::currentTestFailed()) return;
        QTRY_VERIFY_WITH_TIMEOUT(home->log().contains(QStringLiteral("Ready!")), 30000);
        QVERIFY(!popupShown());

        startAgain();
        QTRY_VERIFY_WITH_TIMEOUT(popupShown(), 10000);
        QVERIFY(app.state() == QProcess::Running);
    }

    // A file manager starts the handler once per selected file, all at once,
    // and the session ends (SIGTERM) as soon as the last launch has exited:
    // every launch that reported success has its file's job started or
    // counted at the quit, and none that failed has; a failed one was told
    // the app is busy. Launches that find the app running hand their links
    // over without a display of their own, so a selection of more files than
    // the X server takes clients loses none to the display and none aborts.
    void aSelectionEndedByAQuitLosesNoFile_data() {
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("maxClients"); // the X server's; 0: the shared server's default
        QTest::newRow("60 files") << 60 << 0;
        // 64 is the smallest number Xvfb takes.
        QTest::newRow("more files than the X server takes clients") << 150 << 64;
    }
    void aSelectionEndedByAQuitLosesNoFile() {
        QFETCH(int, files);
        QFETCH(int, maxClients);
        if (maxClients > 0) {
            QVERIFY(ownX.emplace().start(maxClients));
            displayName = ownX->display();
        }
        launch(true, false);
        if (QTest::currentTestFailed()) return;
        QTRY_VERIFY_WITH_TIMEOUT(home->log().contains(QStringLiteral("URL handler registered")), 30000);
        const QString folder = home->filePath(QStringLiteral("Selection"));
        QVERIFY(QDir().mkpath(folder));
        const QByteArray text = "BT /F1 12 Tf 72 720 Td (Minutes of the meeting.) Tj ET";
        const QByteArray pdf = pdfFromObjects(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
             "/Contents 5 0 R >>",
             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
             "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream"});
        QStringList paths;
        for (int i = 0; i < files; ++i) {
            paths << folder + QStringLiteral("/Part %1.pdf").arg(i, 3, 10, QLatin1Char('0'));
            QFile f(paths.last());
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(pdf) == pdf.size());
        }
        std::vector<std::unique_ptr<QProcess>> launches;
        const auto endLaunches = qScopeGuard([&] {
            for (const auto& l : launches)
                AppHome::end(*l, 5000);
        });
        // Only their errors are read: fewer descriptors, however many launches.
        for (const QString& path : paths) {
            launches.push_back(std::make_unique<QProcess>());
            launches.back()->setProcessEnvironment(environment());
            launches.back()->setStandardInputFile(QProcess::nullDevice());
            launches.back()->setStandardOutputFile(QProcess::nullDevice());
            launches.back()->start(QStringLiteral(BRINDLEWAVE_BINARY),
                                   {QStringLiteral("brindlewave://transcribe?path=") +
                                    QString::fromLatin1(QUrl::toPercentEncoding(path, "/"))});
        }
        const auto allEnded = [&] {
            return std::all_of(launches.begin(), launches.end(),
                               [](const auto& l) { return l->state() == QProcess::NotRunning; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(allEnded(), 120000);
        app.terminate();
        QVERIFY(app.waitForFinished(30000));

        // Told the app is busy (its queue is full, or it did not answer in time), and nothing else.
        const QStringList busy{
            QStringLiteral("Brindlewave is busy: too many files are waiting; try again once some are done."),
            QStringLiteral("Brindlewave is running but did not answer in time; try again in a moment.")};
        int succeeded = 0, crashed = 0;
        QMap<QString, int> failures; // by what the launch said
        QStringList otherFailures;
        for (const auto& l : launches) {
            if (l->exitStatus() != QProcess::NormalExit) {
                ++crashed;
            } else if (l->exitCode() == 0) {
                ++succeeded;
            } else {
                const QString said = QString::fromLocal8Bit(l->readAllStandardError()).trimmed();
                ++failures[said];
                if (l->exitCode() != 1 || !busy.contains(said))
                    otherFailures << QStringLiteral("exit %1: %2").arg(l->exitCode()).arg(said);
            }
        }
        const QString log = home->log();
        const QRegularExpressionMatch counted =
            QRegularExpression(QStringLiteral("File transcription: (\\d+) queued files? not started at quit"))
                .match(log);
        const int notStarted = counted.hasMatch() ? counted.captured(1).toInt() : 0;
        // Each job started writes its transcript at once, but the one a quit ends.
        const int started = int(QDir(folder).entryList({QStringLiteral("*.txt")}, QDir::Files).size());
        QStringList told;
        for (auto f = failures.cbegin(); f != failures.cend(); ++f)
            told << QStringLiteral("%1 x \"%2\"").arg(f.value()).arg(f.key());
        const QString figures =
            QStringLiteral("%1 launches succeeded, %2 jobs wrote a transcript, %3 counted at the quit, %4 "
                           "crashed; failures: %5")
                .arg(succeeded)
                .arg(started)
                .arg(notStarted)
                .arg(crashed)
                .arg(told.join(QStringLiteral(" | ")));
        qInfo().noquote() << figures;
        QVERIFY2(crashed == 0, qPrintable(figures));
        QVERIFY2(otherFailures.isEmpty(), qPrintable(otherFailures.mid(0, 5).join(QStringLiteral(" | "))));
        QVERIFY2(succeeded - started - notStarted == 0 || succeeded - started - notStarted == 1,
                 qPrintable(figures));
    }
};

QTEST_GUILESS_MAIN(TestDesktopSecondLaunch)
#include "tst_desktop_secondlaunch.moc"
