/*
 * Tests how HotkeyManager turns events from a fake key source into the down, up, cancel, search
 * and searchUp callbacks, in both tap and monitor mode. startManager stores the hotkey code in
 * AppSettings and picks the mode through the fake's trusted flag. Only then does it build and
 * start the manager, with recordHotkeyCallbacks appending each callback's name to fired. play
 * turns the token language above into fake events, keeping modifier flags across tokens, and then
 * runs the event loop, because callbacks are posted rather than run inside the event. Most
 * gestures are table rows run once per mode.
 */
#include "FakePlatform.h"
#include "HotkeyCallbacks.h"
#include "core/AppSettings.h"
#include "core/HotkeyManager.h"

#include <QTest>

// Event sequences are written as tokens:
//   C+ C-  Control down/up      S+ S-  Shift down/up (also the system's Shift state)
//   M+ M-  Command down/up      O+ O-  Option down/up
//   kN+ kN-  key down/up of code N with the modifiers held
//   tX  X seconds pass: the keys' times and the clock move on
//   lX  the main thread is busy for X seconds: the keys that follow are handled
//       that much later than they moved (the clock moves on, their times do not)
// The callbacks that ran are listed as: down up cancel search searchUp.
class TestHotkeyManager : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;
    // cleanup resets the manager before the fake it listens to.
    std::unique_ptr<HotkeyManager> manager;
    QStringList fired;

    // trusted is true only for "tap", which lets the manager choose tap mode; "monitor" withholds
    // it.
    void startManager(const QString& mode, int hotkey) {
        AppSettings::shared().setHotkeyCode(hotkey);
        fake->permissions->trusted = mode == QLatin1String("tap");
        manager = std::make_unique<HotkeyManager>();
        recordHotkeyCallbacks(*manager, fired);
        manager->start();
    }

    void play(const QString& sequence) {
        // The flags persist over the whole sequence. Each modifier token sets or clears one bit
        // and sends the full set with that key's code: 59 Control, 56 Shift, 55 Command, 58
        // Option.
        quint64 flags = 0;
        auto& keys = *fake->keys;
        for (const QString& t : sequence.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const bool down = t.endsWith(QLatin1Char('+'));
            const auto modifier = [&](quint64 bit, int code) {
                flags = down ? flags | bit : flags & ~bit;
                keys.flags(flags, code);
            };
            // Both the key times and the clock move, so later events are both timed and handled
            // later.
            if (t.startsWith(QLatin1Char('t'))) {
                keys.time += t.mid(1).toDouble();
                fake->clock->advance(t.mid(1).toDouble());
            } else if (t.startsWith(QLatin1Char('l'))) {
                fake->clock->advance(t.mid(1).toDouble());
            } else if (t.startsWith(QLatin1Char('k'))) {
                // The code sits between the k and the final sign: "k-1+" gives -1 and "k200-"
                // gives 200.
                const int code = t.mid(1, t.size() - 2).toInt();
                down ? keys.keyDown(code, flags) : keys.keyUp(code, flags);
            } else if (t[0] == QLatin1Char('C')) {
                modifier(ModifierFlag::Control, 59);
            } else if (t[0] == QLatin1Char('S')) {
                // The system Shift state is set before the flags event, so the manager sees both
                // agree.
                keys.shift = down;
                modifier(ModifierFlag::Shift, 56);
            } else if (t[0] == QLatin1Char('M')) {
                modifier(ModifierFlag::Command, 55);
            } else if (t[0] == QLatin1Char('O')) {
                modifier(ModifierFlag::Option, 58);
            } else {
                QFAIL(qPrintable(QStringLiteral("bad token ") + t));
            }
        }
        // Runs the callbacks the manager posted while the events were handled.
        QCoreApplication::processEvents();
    }

  private slots:
    void init() {
        fake = std::make_unique<FakePlatform>();
        fired.clear();
    }
    void cleanup() {
        manager.reset();
        fake.reset();
    }

    // Example rows: a hold of exactly 0.3 s ends with up, and one of 0.29 s with cancel. A second
    // press 0.39 s after a short tap's release starts a search, while one at exactly 0.4 s starts
    // a new hold.
    void sequences_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("hotkey");
        QTest::addColumn<QString>("events");
        QTest::addColumn<QString>("callbacks");

        for (const char* mode : {"tap", "monitor"}) {
            const auto row = [mode](const char* name, int hotkey, const char* events, const char* callbacks) {
                QTest::addRow("%s: %s", mode, name)
                    << QString::fromLatin1(mode) << hotkey << QString::fromLatin1(events)
                    << QString::fromLatin1(callbacks);
            };
            row("hold exactly 0.3 s", 59, "C+ t0.3 C-", "down up");
            row("hold 0.29 s", 59, "C+ t0.29 C-", "down cancel");
            // Hotkeys 62 and 0 both react to the Control flag that the C token sends with code 59.
            row("right Control, code 62", 62, "C+ t0.5 C-", "down up");
            row("code 0 is Control", 0, "C+ t0.1 C-", "down cancel");
            row("double tap 0.39 s", 59, "C+ t0.1 C- t0.39 C+ t0.5 C-", "down cancel search searchUp");
            row("double tap exactly 0.4 s", 59, "C+ t0.1 C- t0.4 C+ t0.5 C-", "down cancel down up");
            // Only the second tap becomes a search; the third press starts a fresh hold, not
            // another search.
            row("three quick taps", 59, "C+ t0.05 C- t0.05 C+ C- t0.05 C+ t0.05 C-",
                "down cancel search searchUp down cancel");
            row("a full hold disarms the double tap", 59, "C+ t0.1 C- t0.1 C+ t1 C- t0.1 C+ t0.1 C-",
                "down cancel search searchUp down cancel");
            // Another key cancels a dictation hold and also keeps the next press from counting as
            // a double tap.
            row("other key during a dictation hold, no double tap after", 59,
                "C+ k8+ k8- t2 C- t0.1 C+ t0.1 C-", "down cancel down cancel");
            row("other key during a search hold", 59, "C+ t0.1 C- t0.1 C+ k8+ k8- t0.1 C-",
                "down cancel search searchUp");
            row("unknown key code during a hold", 59, "C+ k-1+ k-1- t1 C-", "down cancel");
            row("unknown key code alone", 59, "k-1+ k-1- k200+ k200-", "");
            row("hands-free, Control let go first, then Shift", 59, "S+ C+ t1 C- S-", "down up");
            row("hands-free, Shift let go first, then Control", 59, "S+ C+ t1 S- C-", "down up");
            row("hands-free ignores key presses", 59, "S+ C+ k8+ k8- t1 C- S-", "down up");
            // A Shift added after Control is down does not start hands-free; the plain hold rules
            // decide between up and cancel.
            row("Shift added during a hold, released last", 59, "C+ t0.1 S+ t0.3 C- S-", "down up");
            row("Shift added during a hold, short", 59, "C+ t0.1 S+ C- t0.1 S-", "down cancel");
            // Key repeats of a plain hotkey do not restart the hold.
            row("plain key held with repeats", 96, "k96+ t0.5 k96+ k96+ k96+ t2 k96-", "down up");
            row("plain key: stray key up and other keys", 96, "k96- k97+ k97-", "");
            row("plain key: Control and Shift do nothing", 96, "C+ t0.5 C- C+ t0.1 C- S+ C+ t1 C- S-", "");
            row("Option code never fires", 58, "O+ t1 O- C+ t1 C-", "");
            // A busy main thread hands the keys over late; what they mean stays.
            row("a short tap handled late is a tap", 59, "C+ t0.1 l0.4 C-", "down cancel");
            row("a hold handled late is a hold", 59, "C+ t0.5 l0.4 C-", "down up");
            // By key times, the second press came 0.1 s after the release, which makes it a double
            // tap despite being handled 0.6 s later.
            row("a double tap whose second press is handled late is a search", 59,
                "C+ t0.06 C- t0.1 l0.5 C+ t0.5 C-", "down cancel search searchUp");
            row("a first press that keeps the thread busy, then a double tap", 59,
                "C+ t0.06 l0.3 C- t0.1 C+ t1 C-", "down cancel search searchUp");
        }
        QTest::addRow("tap: Command then Control does nothing") << "tap" << 59 << "M+ C+ k8+ t1 k8- C- M-"
                                                                << "";
        QTest::addRow("monitor: Command then Control, a key event with Control starts")
            << "monitor" << 59 << "M+ C+ k8+ t0.5 k8- C- M-"
            << "down up";
        // A Control release while Command is down is held back. The M- flags change ends it,
        // making a 0.6 s hold, hence up.
        QTest::addRow("tap: Control release held back by Command ends at the next clean flags change")
            << "tap" << 59 << "C+ t0.1 M+ C- t0.5 M-"
            << "down up";
        QTest::addRow("monitor: a key up with Control clear ends a held-back release")
            << "monitor" << 59 << "C+ t0.1 M+ C- t0.5 k8-"
            << "down up";
    }

    void sequences() {
        QFETCH(QString, mode);
        QFETCH(int, hotkey);
        QFETCH(QString, events);
        QFETCH(QString, callbacks);
        startManager(mode, hotkey);
        QCOMPARE(fake->keys->mode,
                 mode == QLatin1String("tap") ? KeyEventSource::Mode::Tap : KeyEventSource::Mode::Monitor);
        play(events);
        QCOMPARE(fired.join(QLatin1Char(' ')), callbacks);
    }

    // flags() is called outside play, so nothing has run until processEvents. The release posted
    // later must do nothing once the manager is gone.
    void callbacksArePostedNotRunInsideTheEvent() {
        startManager(QStringLiteral("tap"), 59);
        fake->keys->flags(ModifierFlag::Control);
        QVERIFY(fired.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(fired, QStringList{QStringLiteral("down")});

        // Work posted for a manager that is gone does nothing.
        fake->keys->shift = false;
        fake->clock->advance(1);
        fake->keys->flags(0);
        manager.reset();
        QCoreApplication::processEvents();
        QCOMPARE(fired, QStringList{QStringLiteral("down")});
    }

    void handsFreeIsReportedWhileItRuns() {
        startManager(QStringLiteral("tap"), 59);
        play(QStringLiteral("S+ C+"));
        QVERIFY(manager->isHandsFree());
        play(QStringLiteral("t1 S-"));
        QVERIFY(!manager->isHandsFree());
    }

    // handleTapEvent returns false to swallow an event. The grabbed plain key's first press and
    // its matching release are swallowed, while repeats, other keys and a second release pass.
    // Once the hotkey is Control, a Control flags change passes too.
    void tapModeDropsOnlyThePlainHotkeysOwnPressAndRelease() {
        startManager(QStringLiteral("tap"), 96);
        QCOMPARE(fake->keys->grabbed, 96);
        const auto ev = [](KeyEvent::Type t, int code) { return KeyEvent{t, 0, code}; };
        QCOMPARE(manager->handleTapEvent(ev(KeyEvent::Type::KeyDown, 96)), false);
        QCOMPARE(manager->handleTapEvent(ev(KeyEvent::Type::KeyDown, 96)), true); // a repeat passes
        QCOMPARE(manager->handleTapEvent(ev(KeyEvent::Type::KeyDown, 8)), true);
        QCOMPARE(manager->handleTapEvent(ev(KeyEvent::Type::KeyUp, 96)), false);
        QCOMPARE(manager->handleTapEvent(ev(KeyEvent::Type::KeyUp, 96)), true);

        AppSettings::shared().setHotkeyCode(59);
        QCOMPARE(manager->handleTapEvent({KeyEvent::Type::FlagsChanged, ModifierFlag::Control, 59}), true);
    }

    // A modifier hotkey grabs no key (-1). Switching to a plain code grabs it at once without a
    // second start, and Control then no longer fires.
    void hotkeyChangedWhileRunning() {
        startManager(QStringLiteral("tap"), 59);
        QCOMPARE(fake->keys->grabbed, -1);
        AppSettings::shared().setHotkeyCode(97);
        QCOMPARE(fake->keys->grabbed, 97); // the grab follows, the mode stays
        play(QStringLiteral("C+ t1 C- k97+ t1 k97-"));
        QCOMPARE(fired.join(QLatin1Char(' ')), QStringLiteral("down up"));
        QCOMPARE(fake->keys->mode, KeyEventSource::Mode::Tap);
        QCOMPARE(fake->keys->starts, 1);
        AppSettings::shared().setHotkeyCode(59);
        QCOMPARE(fake->keys->grabbed, -1);
    }

    void startingChoosesTheModeAndLogs_data() {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("tapFails");
        QTest::addColumn<int>("hotkey");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("mode");
        QTest::newRow("trusted") << true << false << 59 << QStringList{"CGEventTap started (keyCode: 59)"}
                                 << int(KeyEventSource::Mode::Tap);
        QTest::newRow("grab refused")
            << true << true << 96
            << QStringList{"CGEventTap failed, falling back to NSEvent",
                           "NSEvent monitors started (keyCode: 96, modifier: false)"}
            << int(KeyEventSource::Mode::Monitor);
        QTest::newRow("not trusted") << false << false << 62
                                     << QStringList{"Using NSEvent monitor (CGEventTap unavailable)",
                                                    "NSEvent monitors started (keyCode: 62, modifier: true)"}
                                     << int(KeyEventSource::Mode::Monitor);
    }

    // Searching from the last match requires the expected lines in the given order, with other
    // lines allowed between them.
    void startingChoosesTheModeAndLogs() {
        QFETCH(bool, trusted);
        QFETCH(bool, tapFails);
        QFETCH(int, hotkey);
        QFETCH(QStringList, lines);
        QFETCH(int, mode);
        fake->keys->failTap = tapFails;
        startManager(trusted ? QStringLiteral("tap") : QStringLiteral("monitor"), hotkey);
        QCOMPARE(int(fake->keys->mode), mode);
        const QString log = fake->readLog();
        qsizetype at = 0;
        for (const QString& line : lines) {
            at = log.indexOf(line, at);
            QVERIFY2(at >= 0, qPrintable(line + QStringLiteral(" missing in:\n") + log));
        }
        // A second start stops the first watch before it begins again.
        manager->start();
        QCOMPARE(fake->keys->starts, 2);
    }

    // When both the tap and the monitor fail, the manager is left stopped and logs why.
    void noKeyboardAccessAtAll() {
        fake->keys->failTap = fake->keys->failMonitor = true;
        startManager(QStringLiteral("tap"), 59);
        QVERIFY(!fake->keys->running);
        QVERIFY(fake->readLog().contains(QStringLiteral("Hotkey unavailable: no X11 keyboard access")));
    }

    // The key was down 0.1424 s by its own times but handled after 0.6424 s of clock; the 142 ms
    // in the log comes from the key times.
    void shortTapLineGivesTheKeysOwnLength() {
        startManager(QStringLiteral("tap"), 59);
        play(QStringLiteral("C+ t0.1424 l0.5 C-"));
        QCOMPARE(fired.join(QLatin1Char(' ')), QStringLiteral("down cancel"));
        QVERIFY(fake->logMessages().contains(QStringLiteral("DICTATION: CANCEL (short tap 142ms)")));
    }

    // Start-up lines beginning with NSEvent or Using are dropped, so only gesture lines are
    // compared. The press right after the search is a plain 0.4 s hold, because the 0.5 s search
    // hold disarmed the double tap.
    void gestureLogLines() {
        startManager(QStringLiteral("monitor"), 59);
        play(QStringLiteral("C+ t0.1424 C- t0.2 C+ t0.5 C- C+ t0.4 C- S+ C+ t1 S- C- C+ k8+ t1 C-"));
        QCOMPARE(fired.join(QLatin1Char(' ')),
                 QStringLiteral("down cancel search searchUp down up down up down cancel"));
        const QStringList expected = {"DICTATION: START (hold)",
                                      "DICTATION: CANCEL (short tap 142ms)",
                                      "SEARCH: START (double-tap) — hold and speak, release to search",
                                      "SEARCH: STOP (released)",
                                      "DICTATION: START (hold)",
                                      "DICTATION: STOP (hold released)",
                                      "HANDS-FREE START (Ctrl+Shift)",
                                      "HANDS-FREE STOP",
                                      "DICTATION: START (hold)",
                                      "DICTATION: CANCEL (other key pressed)"};
        QStringList got;
        for (const QString& message : fake->logMessages()) {
            if (!message.startsWith(QLatin1String("NSEvent")) && !message.startsWith(QLatin1String("Using")))
                got << message;
        }
        QCOMPARE(got, expected);
    }
};

// QTEST_MAIN provides the application and event loop that play and the posted callbacks rely on.
QTEST_MAIN(TestHotkeyManager)
#include "tst_hotkeymanager.moc"
