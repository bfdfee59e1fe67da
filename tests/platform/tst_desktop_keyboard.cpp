/*
 * Drives HotkeyManager and PasteService with real key events on a private X display. xdotool in a
 * child process or KeyBatch on a sender thread makes the presses, and a focused QLineEdit shows
 * what text reached a window. init installs the X11 key source, XTest synthetic keys and the
 * xdotool fallback on a fresh FakePlatform. startManager then sets the hotkey code and the trust
 * the manager starts with. Callbacks land in fired and are compared as one space-joined string,
 * and cleanup releases any keys a failed test left down.
 */
#include "FakePlatform.h"
#include "HotkeyCallbacks.h"
#include "KeyBatch.h"
#include "PrivateDesktop.h"
#include "PrivateServers.h"
#include "core/AppSettings.h"
#include "core/HotkeyManager.h"
#include "core/PasteService.h"
#include "platform/Endpoints.h"
#include "platform/Platform.h"
#include "platform/linux/LinuxPermissions.h"
#include "platform/linux/X11KeyEventSource.h"
#include "platform/linux/XTestSyntheticKeys.h"
#include "platform/linux/XdotoolKeystroke.h"
#include "platform/unavailable/SystemClock.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

// Lets a QList<KeyBatch::Key> be a QTest data column in the busy-thread rows.
Q_DECLARE_METATYPE(KeyBatch::Key)

// Real key events on a private X server, sent by another process (xdotool,
// through XTest) or another thread, and our own paste into a window of this test.
class TestDesktopKeyboard : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;
    // Rebuilt by startManager in each test and reset in cleanup before the window and the fake
    // platform.
    std::unique_ptr<HotkeyManager> manager;
    std::unique_ptr<QLineEdit> field;
    QTemporaryDir dir;
    // Filled through recordHotkeyCallbacks and compared joined by spaces, so a down followed by an
    // up reads "down up".
    QStringList fired;
    QString xdotool;

    // Runs xdotool synchronously and fails the test unless it exits with 0, so its events have
    // been sent when this returns.
    void xdo(const QStringList& args) { QCOMPARE(QProcess::execute(xdotool, args), 0); }
    // tap sets permissions->trusted only for the manager's start, which the rows pair with tap
    // versus monitor mode. Trust goes back to true afterwards because the paste checks it again.
    void startManager(bool tap, int hotkey) {
        AppSettings::shared().setHotkeyCode(hotkey);
        fake->permissions->trusted = tap;
        manager = std::make_unique<HotkeyManager>();
        recordHotkeyCallbacks(*manager, fired);
        manager->start();
        fake->permissions->trusted = true; // the paste's own check
    }
    QString firedText() const { return fired.join(QLatin1Char(' ')); }
    // Writes an executable /bin/sh script into the temporary dir, so Endpoints can point at a
    // program that fails or hangs instead of xdotool.
    QString script(const QString& name, const QByteArray& body) {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\n" + body + "\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
  private slots:
    void initTestCase() {
        // The real path is kept so init and cleanup can restore it after a test points Endpoints
        // elsewhere.
        xdotool = Endpoints::get().xdotool;
        QVERIFY(QFile::exists(xdotool));
    }
    void cleanupTestCase() {
        // As in the app: a watch still running when the process ends.
        auto source = std::make_shared<X11KeyEventSource>();
        // Starts a tap on code 96 (F5) and installs it, so the source is still running when the
        // process ends.
        QVERIFY(source->start(KeyEventSource::Mode::Tap, 96, [](const KeyEvent&) {}));
        Platform::install<KeyEventSource>(source);
    }
    void init() {
        fake = std::make_unique<FakePlatform>();
        Platform::install<KeyEventSource>(std::make_shared<X11KeyEventSource>());
        Platform::install<SyntheticKeys>(std::make_shared<XTestSyntheticKeys>());
        Platform::install<KeystrokeFallback>(std::make_shared<XdotoolKeystroke>(500));
        Endpoints::get().xdotool = xdotool;
        fired.clear();
        field = std::make_unique<QLineEdit>();
        field->resize(400, 40);
        field->show();
        field->activateWindow();
        // Key events go to the focused window, so no key is sent until the field is active.
        QVERIFY(QTest::qWaitForWindowActive(field.get()));
        field->setFocus();
    }
    void cleanup() {
        // Nothing stays held after a test that failed halfway.
        QProcess::execute(xdotool, {"keyup", "F5", "b", "Control_L", "Shift_L"});
        manager.reset();
        field.reset();
        fake.reset();
        Endpoints::get().xdotool = xdotool;
    }

    void controlGesturesFromAnotherProcess() {
        startManager(true, 59);
        // This thread waits for each sender, so it handles the keys only after
        // the gesture: the keys' own times tell how long they were down.
        xdo({"keydown", "Control_L", "sleep", "0.5", "keyup", "Control_L"});
        // The events reach this thread only after xdo returns, so QTRY polls for the callbacks.
        QTRY_COMPARE(firedText(), QStringLiteral("down up"));

        // A short tap, then a second press inside the double-tap window.
        xdo({"keydown", "Control_L", "keyup", "Control_L", "keydown", "Control_L", "keyup", "Control_L"});
        // The short tap ends in cancel, and the second press inside the window becomes a search
        // that ends with searchUp on release.
        QTRY_COMPARE(firedText(), QStringLiteral("down up down cancel search searchUp"));
    }

    // The gesture is sent in one go from a thread of its own: a tap without a
    // pause, a hold with the X server's own (a loaded machine only lengthens
    // a pause, which a tap could not take).
    void aBusyThreadDoesNotChangeWhatAPressMeans_data() {
        QTest::addColumn<bool>("tap");
        QTest::addColumn<QList<KeyBatch::Key>>("gesture");
        QTest::addColumn<QString>("callbacks");
        const QList<KeyBatch::Key> tap{{"Control_L", true}, {"Control_L", false}};
        // A press and a release with no pause: in either mode the short tap gives down then
        // cancel.
        QTest::newRow("a tap, tap mode") << true << tap << "down cancel";
        QTest::newRow("a tap, monitor mode") << false << tap << "down cancel";
        // The third field of the last key gives it a pause before release, making the second press
        // a hold that turns into a search after the tap.
        QTest::newRow("a tap, then a hold: a voice search")
            << true << (tap + QList<KeyBatch::Key>{{"Control_L", true}, {"Control_L", false, 500}})
            << "down cancel search searchUp";
        QTest::newRow("a hold") << true
                                << QList<KeyBatch::Key>{{"Control_L", true}, {"Control_L", false, 500}}
                                << "down up";
    }

    void aBusyThreadDoesNotChangeWhatAPressMeans() {
        QFETCH(bool, tap);
        QFETCH(QList<KeyBatch::Key>, gesture);
        QFETCH(QString, callbacks);
        // The real moments at which this thread handles the keys.
        Platform::install<Clock>(std::make_shared<SystemClock>());
        startManager(tap, 59);
        // Written by the sender thread and read only after join, so its value is visible here.
        std::atomic<bool> sent = false;
        std::thread sender([&] { sent = KeyBatch::send(gesture); });
        // Joins the sender even when a QVERIFY returns early, since destroying a joinable
        // std::thread calls std::terminate.
        const auto joinSender = qScopeGuard([&] {
            if (sender.joinable()) sender.join();
        });
        // Joins once and reports whether KeyBatch::send succeeded; later calls skip the join.
        const auto senderDone = [&] {
            if (sender.joinable()) sender.join();
            return sent.load();
        };
        bool busy = false;
        // Replaces the down callback set up by startManager with one that still records down but
        // blocks the first time.
        manager->onKeyDown = [&] {
            fired << QStringLiteral("down");
            // std::exchange returns the old flag, so only the first down blocks; the search press
            // in the tap-then-hold row passes straight through.
            if (std::exchange(busy, true)) return;
            // As a first dictation that loads the audio stack: the thread is
            // busy while the rest of the gesture is made, and a while longer.
            QVERIFY(senderDone());
            // Waiting for the whole gesture plus 400 ms queues every remaining key before this
            // thread sees it. The expected callbacks therefore show that the keys' own times
            // decide the meaning, not when they are handled.
            QThread::msleep(400);
        };
        QTRY_COMPARE_WITH_TIMEOUT(firedText(), callbacks, 20000);
        QVERIFY(senderDone());
    }

    void handsFreeFromAnotherProcess() {
        startManager(true, 59);
        // Shift goes down before Control; holding both starts hands-free, checked below.
        xdo({"keydown", "Shift_L"});
        xdo({"keydown", "Control_L"});
        QTRY_COMPARE(firedText(), QStringLiteral("down"));
        QVERIFY(manager->isHandsFree());
        xdo({"keyup", "Shift_L"});
        // Releasing Shift gives up while Control is still down.
        QTRY_COMPARE(firedText(), QStringLiteral("down up"));
        xdo({"keyup", "Control_L"});
        // Releasing Control afterwards must add nothing; the 100 ms wait gives a late callback
        // time to show.
        QTest::qWait(100);
        QCOMPARE(firedText(), QStringLiteral("down up"));
    }

    void plainKeyIsKeptFromTheWindowOnlyInTapMode_data() {
        QTest::addColumn<bool>("tap");
        QTest::addColumn<QString>("typed");
        QTest::newRow("tap mode") << true << "";
        QTest::newRow("monitor mode") << false << "b";
    }

    void plainKeyIsKeptFromTheWindowOnlyInTapMode() {
        QFETCH(bool, tap);
        QFETCH(QString, typed);
        startManager(tap, 11); // the B key
        xdo({"key", "b"});
        QTRY_COMPARE(firedText(), QStringLiteral("down up"));
        xdo({"key", "x"}); // not the hotkey: always reaches the window
        // In tap mode the grabbed b never reaches the field, so only x appears; in monitor mode
        // both do.
        QTRY_COMPARE(field->text(), typed + QStringLiteral("x"));
        QCOMPARE(firedText(), QStringLiteral("down up"));
    }

    void ourPasteReachesTheWindowButNotTheHotkey_data() {
        QTest::addColumn<int>("hotkey");
        QTest::addColumn<bool>("tap");
        // 59 is the Control hotkey and 9 is V, so in both rows the paste's own Ctrl+V contains the
        // hotkey.
        QTest::newRow("Control hotkey, tap mode") << 59 << true;
        QTest::newRow("V as the hotkey, monitor mode") << 9 << false;
    }

    void ourPasteReachesTheWindowButNotTheHotkey() {
        QFETCH(int, hotkey);
        QFETCH(bool, tap);
        startManager(tap, hotkey);
        const QString text = QStringLiteral("Grüße — aus dem Test");
        PasteService::paste(text);
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        QTRY_COMPARE(field->text(), text);
        // The log line names the synthetic-key path, showing that XTest sent the Ctrl+V and not
        // the fallback.
        QVERIFY(fake->readLog().contains(QStringLiteral("PasteService: auto-paste OK (CGEvent)")));
        // Gives any callback from the paste's keys time to arrive; none must.
        QTest::qWait(200);
        QCOMPARE(firedText(), QString());

        // The same keys sent by another program are real input.
        field->clear();
        // xdotool's Ctrl+V is not the app's own paste, so it does fire the hotkey.
        xdo({"key", "ctrl+v"});
        QTRY_COMPARE(field->text(), text);
        QTRY_VERIFY(!fired.isEmpty());
    }

    void pasteWhileThePlainHotkeyIsHeldReachesTheWindow_data() {
        QTest::addColumn<bool>("synthetic"); // false: the keystroke program
        QTest::newRow("synthetic keys") << true;
        QTest::newRow("xdotool") << false;
    }

    void pasteWhileThePlainHotkeyIsHeldReachesTheWindow() {
        QFETCH(bool, synthetic);
        startManager(true, 96);
        xdo({"keydown", "F5"}); // the grab now holds the keyboard
        QTRY_COMPARE(firedText(), QStringLiteral("down"));
        // false sends the paste through the xdotool fallback, true through XTest; the log check
        // below tells which one ran.
        fake->permissions->trusted = synthetic;
        PasteService::paste(QStringLiteral("while held"));
        QTRY_COMPARE(field->text(), QStringLiteral("while held"));
        QVERIFY(fake->readLog().contains(synthetic
                                             ? QStringLiteral("PasteService: auto-paste OK (CGEvent)")
                                             : QStringLiteral("PasteService: auto-paste OK (AppleScript)")));
        xdo({"keyup", "F5"});
        QTRY_COMPARE(firedText(), QStringLiteral("down up"));

        // The hotkey is still grabbed and still the hotkey.
        xdo({"key", "F5"});
        // A full tap after the paste gives a second down up, so the grab survived.
        QTRY_COMPARE(firedText(), QStringLiteral("down up down up"));
        xdo({"key", "x"});
        QTRY_COMPARE(field->text(), QStringLiteral("while heldx"));
        QCOMPARE(firedText(), QStringLiteral("down up down up"));
    }

    void fallbackPasteIsNotTheHotkey_data() {
        QTest::addColumn<QStringList>("held"); // keys the user holds during the paste
        QTest::addColumn<QString>("during");   // callbacks by then
        QTest::newRow("nothing held") << QStringList() << "";
        QTest::newRow("Control held: a dictation") << QStringList{"Control_L"} << "down";
        QTest::newRow("Shift and Control held: hands-free") << QStringList{"Shift_L", "Control_L"} << "down";
    }

    void fallbackPasteIsNotTheHotkey() {
        QFETCH(QStringList, held);
        QFETCH(QString, during);
        startManager(true, 59);
        // The holds start before the paste, so the paste's keys arrive while the user's keys are
        // down.
        for (const QString& key : held)
            xdo({"keydown", key});
        QTRY_COMPARE(firedText(), during);
        fake->permissions->trusted = false; // xdotool types the Ctrl+V
        PasteService::paste(QStringLiteral("by xdotool"));
        QTRY_COMPARE(field->text(), QStringLiteral("by xdotool"));
        QTest::qWait(200);
        // The fallback's keys added no callback.
        QCOMPARE(firedText(), during);
        if (held.isEmpty()) return;
        // The user's hold goes on and ends when they let go.
        QCOMPARE(manager->isHandsFree(), held.size() == 2);
        xdo({"sleep", "0.3", "keyup", "Control_L"}); // a hold, however quick the paste was
        QTRY_COMPARE(firedText(), QStringLiteral("down up"));
        // Releases Shift so nothing stays held into the next row.
        if (held.size() == 2) xdo({"keyup", "Shift_L"});
    }

    void pasteDuringHandsFreeIsPlainControlV() {
        startManager(true, 59);
        xdo({"keydown", "Shift_L"});
        xdo({"keydown", "Control_L"});
        QTRY_COMPARE(firedText(), QStringLiteral("down"));
        PasteService::paste(QStringLiteral("hands free"));
        // With Shift still down it would be Ctrl+Shift+V, which pastes nothing.
        QTRY_COMPARE(field->text(), QStringLiteral("hands free"));
        QTest::qWait(200);
        QCOMPARE(firedText(), QStringLiteral("down"));
        // Hands-free outlasts the paste; releasing Control then ends it with up.
        QVERIFY(manager->isHandsFree());
        xdo({"keyup", "Control_L"});
        QTRY_COMPARE(firedText(), QStringLiteral("down up"));
        xdo({"keyup", "Shift_L"});
    }

    void withoutSyntheticKeysTheFallbackRuns_data() {
        QTest::addColumn<QString>("program"); // empty: the real xdotool
        QTest::addColumn<bool>("pasted");
        QTest::newRow("xdotool") << QString() << true;
        QTest::newRow("program fails") << "fails" << false;
        QTest::newRow("program hangs") << "hangs" << false;
        QTest::newRow("program missing") << "missing" << false;
    }

    void withoutSyntheticKeysTheFallbackRuns() {
        QFETCH(QString, program);
        QFETCH(bool, pasted);
        // Each failing row points Endpoints at a script, or at a path with no file, and cleanup
        // restores the real xdotool.
        if (program == QLatin1String("fails")) Endpoints::get().xdotool = script(program, "exit 1");
        // exec replaces the shell with a 30-second sleep, so the program neither exits nor types.
        if (program == QLatin1String("hangs")) Endpoints::get().xdotool = script(program, "exec sleep 30");
        if (program == QLatin1String("missing"))
            Endpoints::get().xdotool = dir.filePath(QStringLiteral("none"));
        fake->permissions->trusted = false;
        PasteService::paste(QStringLiteral("fallback"));
        // Every row leaves the text on the clipboard, pasted or not.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("fallback"));
        const QString log = fake->readLog();
        if (pasted) {
            QVERIFY(log.contains(QStringLiteral("PasteService: auto-paste OK (AppleScript)")));
            QTRY_COMPARE(field->text(), QStringLiteral("fallback"));
        } else {
            QVERIFY(log.contains(QStringLiteral("PasteService: auto-paste failed, text is in clipboard")));
        }
        // A failed paste shows exactly one notice telling the user to paste by hand; a successful
        // one shows none.
        QTRY_COMPARE(fake->notifier->shown.size(), pasted ? 0 : 1);
        if (!pasted)
            QCOMPARE(fake->notifier->shown[0].second, QStringLiteral("Text copied — press Ctrl+V to paste"));
    }

    void lostDisplayIsLoggedOnceAndTheAppRuns() {
        // An X server of its own, so stopping it leaves the display the other tests use.
        PrivateXServer other;
        QVERIFY(other.start());
        X11KeyEventSource source(other.display().toUtf8());
        int events = 0;
        QVERIFY(source.start(KeyEventSource::Mode::Monitor, -1, [&](const KeyEvent&) { ++events; }));
        QProcess sender;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), other.display());
        sender.setProcessEnvironment(env);
        sender.start(xdotool, {QStringLiteral("key"), QStringLiteral("a")});
        QVERIFY(sender.waitForFinished());
        // One key press and its release make two events.
        QTRY_COMPARE(events, 2);

        // Stopping the server cuts the source's connection while it is watching.
        other.stop();
        const QString line = QStringLiteral("Hotkey watch stopped: the X display connection was lost");
        QTRY_VERIFY(fake->readLog().contains(line));
        QTest::qWait(100);
        // After the loss the source reports no Shift held and refuses to start again on the dead
        // display.
        QVERIFY(!source.shiftHeld());
        QVERIFY(!source.start(KeyEventSource::Mode::Monitor, -1, [](const KeyEvent&) {}));
        source.stop();
        // The loss line appears once, even after the failed start and the stop.
        QCOMPARE(fake->readLog().count(line), 1);
    }

    void heldPlainKeyGivesOneDownAndOneUp_data() {
        QTest::addColumn<bool>("tap");
        QTest::addColumn<int>("hotkey");
        QTest::newRow("F5, tap mode") << true << 96;
        QTest::newRow("F5, monitor mode") << false << 96;
        QTest::newRow("B, monitor mode") << false << 11; // the field shows that the key repeated
    }

    void heldPlainKeyGivesOneDownAndOneUp() {
        QFETCH(bool, tap);
        QFETCH(int, hotkey);
        // Auto-repeat on and quick (after 100 ms, every 20 ms), so a short hold repeats many times.
        Display* d = XOpenDisplay(nullptr);
        QVERIFY(d);
        XAutoRepeatOn(d);
        XkbSetAutoRepeatRate(d, XkbUseCoreKbd, 100, 20);
        XSync(d, False);
        // The repeat setting stays on the server after this connection closes.
        XCloseDisplay(d);

        startManager(tap, hotkey);
        const QString key = hotkey == 96 ? QStringLiteral("F5") : QStringLiteral("b");
        xdo({"keydown", key});
        // A 700 ms hold gives about (700 − 100) / 20 = 30 repeats, all of which must fold into the
        // one down.
        QTest::qWait(700);
        xdo({"keyup", key});
        QTRY_COMPARE(firedText(), QStringLiteral("down up"));
        QTest::qWait(100);
        QCOMPARE(firedText(), QStringLiteral("down up"));
        // In monitor mode the field gets the repeats, so more than five characters shows the key
        // repeated while only one down was reported.
        if (hotkey == 11) QVERIFY2(field->text().size() > 5, qPrintable(field->text()));
    }

    void accessibilityIsAskedOfTheDisplayOnce() {
        PrivateXServer other;
        QVERIFY(other.start());
        const QByteArray display = qgetenv("DISPLAY");
        // Restores DISPLAY when the test ends, even on failure.
        auto restore = qScopeGuard([&] { qputenv("DISPLAY", display); });
        qputenv("DISPLAY", other.display().toUtf8());
        LinuxPermissions permissions;
        // The first query connects to the private display and succeeds.
        QVERIFY(permissions.accessibilityTrusted());
        other.stop();
        QVERIFY(!LinuxPermissions::x11InputAvailable()); // a new connection finds no display now
        QVERIFY(permissions.accessibilityTrusted());     // no new connection: the first answer holds

        qunsetenv("DISPLAY");
        // With no DISPLAY set, a fresh object answers false.
        QVERIFY(!LinuxPermissions().accessibilityTrusted());
    }

    void unknownKeysPassWithoutEffect() {
        startManager(true, 96);
        // Keys other than the hotkey add no callback, and F5 after them still works.
        xdo({"key", "Menu", "Print", "XF86AudioPlay"});
        QTest::qWait(100);
        QCOMPARE(firedText(), QString());
        xdo({"key", "F5"});
        QTRY_COMPARE(firedText(), QStringLiteral("down up"));
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<TestDesktopKeyboard>(argc, argv);
}

#include "tst_desktop_keyboard.moc"
