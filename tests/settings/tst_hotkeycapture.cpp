#include "FakePlatform.h"
#include "core/AppSettings.h"
#include "core/PolishModeManager.h"
#include "settings/ApiKeysTab.h"
#include "settings/AudioDeviceList.h"
#include "settings/GeneralTab.h"
#include "settings/HotkeyCapture.h"
#include "settings/SettingsView.h"
#include "ui/SecretKeyField.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTest>

namespace {
// A focusable widget that notes the key presses reaching it.
class KeyProbe : public QWidget {
  public:
    KeyProbe() { setFocusPolicy(Qt::StrongFocus); }
    QStringList received;

  protected:
    void keyPressEvent(QKeyEvent* e) override { received << QString::number(e->key(), 16); }
};

// A press as the X11 platform delivers it: the X key code as the native scan code.
bool press(QWidget* target, int key, quint32 x11Code, const QString& text = QString(),
           Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent e(QEvent::KeyPress, key, modifiers, x11Code, 0, 0, text);
    QApplication::sendEvent(target, &e);
    return e.isAccepted();
}
} // namespace

class TestHotkeyCapture : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<PolishModeManager> modes;
    std::unique_ptr<AudioDeviceList> devices;

    std::unique_ptr<SettingsView> makeView() {
        auto v = std::make_unique<SettingsView>(*settings, *modes, *devices);
        v->show();
        return v;
    }

  private slots:
    void init() {
        fake = std::make_unique<FakePlatform>();
        settings = std::make_unique<AppSettings>();
        modes = std::make_unique<PolishModeManager>(fake->locations->root() + QStringLiteral("/modes.json"));
        devices = std::make_unique<AudioDeviceList>([] { return QList<AudioDeviceList::Device>(); });
    }
    void cleanup() {
        devices.reset();
        modes.reset();
        settings.reset();
        fake.reset();
    }

    void keyThroughTheCapture_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("x11Code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("name");   // empty: not taken
        QTest::addColumn<int>("storedCode"); // what hotkeyCode holds afterwards (it starts at 101, F9)
        QTest::addColumn<bool>("swallowed");
        QTest::addColumn<QString>(
            "refusal"); // a key meant as the hotkey that cannot be one: the row says why
        const int ctrl = Qt::ControlModifier;
        const int alt = Qt::AltModifier;
        const int shift = Qt::ShiftModifier;
        const QString altRefused = QStringLiteral("Alt can't be the hotkey here. Press another key.");
        const QString noCode = QStringLiteral("This key has no code the hotkey can use. Press another key.");
        QTest::newRow("left Control")
            << int(Qt::Key_Control) << 37 << "" << ctrl << "Control" << 59 << true << "";
        QTest::newRow("right Control")
            << int(Qt::Key_Control) << 105 << "" << ctrl << "Control" << 62 << true << "";
        QTest::newRow("left Option (Alt) refused")
            << int(Qt::Key_Alt) << 64 << "" << alt << "" << 101 << false << altRefused;
        QTest::newRow("right Option (Alt) refused")
            << int(Qt::Key_Alt) << 108 << "" << alt << "" << 101 << false << altRefused;
        QTest::newRow("AltGr refused") << int(Qt::Key_AltGr) << 108 << "" << 0 << "" << 101 << false
                                       << "AltGr can't be the hotkey here. Press another key.";
        QTest::newRow("Shift alone") << int(Qt::Key_Shift) << 50 << "" << shift << "" << 101 << false
                                     << "Shift can't be the hotkey. Press another key.";
        QTest::newRow("Shift while Control held")
            << int(Qt::Key_Shift) << 50 << "" << (ctrl | shift) << "" << 101 << false
            << "Shift can't be the hotkey. Press another key.";
        QTest::newRow("Super alone") << int(Qt::Key_Super_L) << 133 << "" << 0 << "" << 101 << false
                                     << "Super can't be the hotkey. Press another key.";
        // X11 gives Qt the Super (Windows logo) keys as Meta.
        QTest::newRow("Super as Meta") << int(Qt::Key_Meta) << 134 << "" << 0 << "" << 101 << false
                                       << "Super can't be the hotkey. Press another key.";
        QTest::newRow("Caps Lock") << int(Qt::Key_CapsLock) << 66 << "" << 0 << "" << 101 << false
                                   << "Caps Lock can't be the hotkey. Press another key.";
        QTest::newRow("Num Lock") << int(Qt::Key_NumLock) << 77 << "" << 0 << "" << 101 << false
                                  << "Num Lock can't be the hotkey. Press another key.";
        QTest::newRow("A refused (code 0 is Control)")
            << int(Qt::Key_A) << 38 << "a" << 0 << "" << 101 << true
            << "A can't be the hotkey: its key code is read as Control. Press another key.";
        QTest::newRow("B") << int(Qt::Key_B) << 56 << "b" << 0 << "B" << 11 << true << "";
        QTest::newRow("Ctrl+Q") << int(Qt::Key_Q) << 24 << "\x11" << ctrl << "Q" << 12 << true << "";
        QTest::newRow("Shift+1") << int(Qt::Key_Exclam) << 10 << "!" << shift << "1" << 18 << true << "";
        // With no layout to read (offscreen), a key is named by the US key at its place.
        QTest::newRow("Ö of a German layout")
            << int(Qt::Key_Odiaeresis) << 47 << QString::fromUtf8("ö") << 0 << ";" << 41 << true << "";
        QTest::newRow("Z of a German layout") << int(Qt::Key_Z) << 29 << "z" << 0 << "Y" << 16 << true << "";
        QTest::newRow("Cyrillic A")
            << 0x0444 << 38 << QString::fromUtf8("ф") << 0 << "" << 101 << true
            << "A can't be the hotkey: its key code is read as Control. Press another key.";
        QTest::newRow("Space") << int(Qt::Key_Space) << 65 << " " << 0 << " " << 49 << true << "";
        QTest::newRow("F5") << int(Qt::Key_F5) << 71 << "" << 0 << "F5" << 96 << true << "";
        QTest::newRow("F7") << int(Qt::Key_F7) << 73 << "" << 0 << "F7" << 98 << true << "";
        QTest::newRow("F8") << int(Qt::Key_F8) << 74 << "" << 0 << "F8" << 100 << true << "";
        QTest::newRow("F10") << int(Qt::Key_F10) << 76 << "" << 0 << "F10" << 109 << true << "";
        QTest::newRow("F12") << int(Qt::Key_F12) << 96 << "" << 0 << "F12" << 111 << true << "";
        QTest::newRow("left arrow") << int(Qt::Key_Left) << 113 << "" << 0 << "Left" << 123 << true << "";
        QTest::newRow("up arrow") << int(Qt::Key_Up) << 111 << "" << 0 << "Up" << 126 << true << "";
        QTest::newRow("Escape") << int(Qt::Key_Escape) << 9 << "\x1b" << 0 << "Esc" << 53 << true << "";
        QTest::newRow("Return") << int(Qt::Key_Return) << 36 << "\r" << 0 << "Return" << 36 << true << "";
        // A dead key types nothing itself; the key watch fires on its place like any key's.
        QTest::newRow("dead acute") << int(Qt::Key_Dead_Acute) << 48 << "" << 0 << "'" << 39 << true << "";
        QTest::newRow("dead circumflex, shifted")
            << int(Qt::Key_Dead_Circumflex) << 15 << "" << shift << "6" << 22 << true << "";
        QTest::newRow("dead grave") << int(Qt::Key_Dead_Grave) << 49 << "" << 0 << "`" << 50 << true << "";
        QTest::newRow("key with no Mac code")
            << int(Qt::Key_Launch0) << 250 << "" << 0 << "" << 101 << true << noCode;
        QTest::newRow("dead key with no Mac code")
            << int(Qt::Key_Dead_Acute) << 250 << "" << 0 << "" << 101 << true << noCode;
        // A key without a name of its own is named by its place.
        QTest::newRow("mapped key with no name") << 0 << 121 << "" << 0 << "Volume Mute" << 74 << true << "";
        QTest::newRow("mapped key Qt has no word for")
            << 0x01001300 << 121 << "" << 0 << "Volume Mute" << 74 << true << "";
        // A place with no US key (the left Super key's) that the layout gives no text.
        QTest::newRow("mapped key with no name at its place")
            << 0 << 133 << "" << 0 << "" << 101 << true
            << "This key's name can't be shown. Press another key.";
    }
    void keyThroughTheCapture() {
        QFETCH(int, key);
        QFETCH(int, x11Code);
        QFETCH(QString, text);
        QFETCH(int, modifiers);
        QFETCH(QString, name);
        QFETCH(int, storedCode);
        QFETCH(bool, swallowed);
        QFETCH(QString, refusal);
        const bool refused = !refusal.isEmpty();
        settings->setHotkeyCode(101);
        auto v = makeView();
        KeyProbe probe;
        v->generalTab()->changeButton()->click();
        QVERIFY(v->isCapturingHotkey());
        QCOMPARE(v->generalTab()->changeButton()->text(), QStringLiteral("Press any key..."));

        press(&probe, key, quint32(x11Code), text, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(probe.received.isEmpty(), swallowed);
        QCOMPARE(settings->hotkeyCode(), storedCode);
        const bool taken = !name.isEmpty();
        QCOMPARE(v->isCapturingHotkey(), !taken);
        QCOMPARE(v->hotkeyCapture().isRunning(), !taken);
        QCOMPARE(v->hotkeyDisplay(), taken ? name : QStringLiteral("F9"));
        QCOMPARE(v->generalTab()->hotkeyName()->text(), v->hotkeyDisplay());
        QCOMPARE(v->generalTab()->changeButton()->text(),
                 taken ? QStringLiteral("Change") : QStringLiteral("Press any key..."));
        auto* why = v->generalTab()->findChild<QLabel*>(QStringLiteral("hotkeyRefusal"));
        QVERIFY(why);
        QCOMPARE(why->isVisibleTo(v.get()), refused);
        QCOMPARE(why->text(), refusal);
        if (refused) {
            // The next key that can be the hotkey ends the capture and the reason with it.
            press(&probe, Qt::Key_F5, 71);
            QCOMPARE(settings->hotkeyCode(), 96);
            QVERIFY(!why->isVisibleTo(v.get()));
            QVERIFY(why->text().isEmpty());
            return;
        }
        if (!taken) return;
        // Over: keys reach the windows again.
        probe.received.clear();
        press(&probe, Qt::Key_C, 54, QStringLiteral("c"));
        QCOMPARE(probe.received, QStringList{"43"});
        QCOMPARE(settings->hotkeyCode(), storedCode);
        // Named the same when the window opens again.
        v->close();
        QCOMPARE(makeView()->hotkeyDisplay(), name);
    }

    // The layout in use names a key by what it types there, at the capture and
    // when the window opens again; a key that types no text keeps its word.
    void keyNamedByTheLayout_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("x11Code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("layoutText"); // what the layout types at x11Code
        QTest::addColumn<QString>("name");       // empty: refused
        QTest::addColumn<int>("storedCode");
        QTest::addColumn<QString>("refusal");
        const int shift = Qt::ShiftModifier;
        QTest::newRow("Ö of a German layout") << int(Qt::Key_Odiaeresis) << 47 << QString::fromUtf8("ö") << 0
                                              << QString::fromUtf8("ö") << QString::fromUtf8("Ö") << 41 << "";
        QTest::newRow("Shift+Ö") << int(Qt::Key_Odiaeresis) << 47 << QString::fromUtf8("Ö") << shift
                                 << QString::fromUtf8("ö") << QString::fromUtf8("Ö") << 41 << "";
        QTest::newRow("Z of a German layout") << int(Qt::Key_Z) << 29 << "z" << 0 << "z"
                                              << "Z" << 16 << "";
        // Upper-cased, ß would be two letters.
        QTest::newRow("ß of a German layout") << int(Qt::Key_ssharp) << 20 << QString::fromUtf8("ß") << 0
                                              << QString::fromUtf8("ß") << QString::fromUtf8("ß") << 27 << "";
        QTest::newRow("Shift+1 of a French layout") << int(Qt::Key_1) << 10 << "1" << shift << "&"
                                                    << "&" << 18 << "";
        QTest::newRow("Return types a control character") << int(Qt::Key_Return) << 36 << "\r" << 0 << "\r"
                                                          << "Return" << 36 << "";
        QTest::newRow("Cyrillic A") << 0x0444 << 38 << QString::fromUtf8("ф") << 0 << QString::fromUtf8("ф")
                                    << "" << 101
                                    << QString::fromUtf8(
                                           "Ф can't be the hotkey: its key code is read as Control. Press "
                                           "another key.");
        QTest::newRow("letter at a place with no US key")
            << 0 << 133 << "" << 0 << QString::fromUtf8("ǝ") << QString::fromUtf8("Ǝ") << 55 << "";
        QTest::newRow("control character at a place with no US key")
            << 0 << 133 << "" << 0 << "\x01"
            << "" << 101 << "This key's name can't be shown. Press another key.";
    }
    void keyNamedByTheLayout() {
        QFETCH(int, key);
        QFETCH(int, x11Code);
        QFETCH(QString, text);
        QFETCH(int, modifiers);
        QFETCH(QString, layoutText);
        QFETCH(QString, name);
        QFETCH(int, storedCode);
        QFETCH(QString, refusal);
        fake->layout->texts.insert(x11Code, layoutText);
        settings->setHotkeyCode(101);
        auto v = makeView();
        KeyProbe probe;
        v->generalTab()->changeButton()->click();
        press(&probe, key, quint32(x11Code), text, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(settings->hotkeyCode(), storedCode);
        QCOMPARE(v->generalTab()->findChild<QLabel*>(QStringLiteral("hotkeyRefusal"))->text(), refusal);
        if (name.isEmpty()) {
            QVERIFY(v->isCapturingHotkey());
            return;
        }
        QCOMPARE(v->hotkeyDisplay(), name);
        v->close();
        QCOMPARE(makeView()->hotkeyDisplay(), name);
    }

    void optionSaysWhyAndTheRestartNoteIsGone() {
        auto v = makeView();
        KeyProbe probe;
        QStringList texts;
        for (QLabel* l : v->generalTab()->findChildren<QLabel*>())
            texts << l->text();
        // A new hotkey is watched at once: there is nothing to restart for.
        QVERIFY(!texts.contains(QStringLiteral("Restart app after changing dictation hotkey.")));
        v->generalTab()->changeButton()->click();
        press(&probe, Qt::Key_Alt, 64, QString(), Qt::AltModifier);
        auto* why = v->generalTab()->findChild<QLabel*>(QStringLiteral("hotkeyRefusal"));
        QVERIFY(why && why->text().startsWith(QStringLiteral("Alt can't be the hotkey")));
        QCOMPARE(v->generalTab()->changeButton()->text(), QStringLiteral("Press any key..."));
        // Another refused key replaces the reason with its own.
        press(&probe, Qt::Key_Shift, 50, QString(), Qt::ShiftModifier);
        QCOMPARE(why->text(), QStringLiteral("Shift can't be the hotkey. Press another key."));
        // A new window starts without it.
        v->close();
        auto again = makeView();
        QVERIFY(!again->generalTab()
                     ->findChild<QLabel*>(QStringLiteral("hotkeyRefusal"))
                     ->isVisibleTo(again.get()));
    }

    void hotkeyRowStartsFromTheStoredCode_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("default") << 59 << "Control";
        QTest::newRow("right Control") << 62 << "Control";
        QTest::newRow("0 is watched as Control") << 0 << "Control";
        QTest::newRow("left Option") << 58 << "Option";
        QTest::newRow("right Option") << 61 << "Option";
        QTest::newRow("F5") << 96 << "F5";
        QTest::newRow("F8") << 100 << "F8";
        QTest::newRow("F12") << 111 << "F12";
        QTest::newRow("B") << 11 << "B";
        QTest::newRow("Space") << 49 << " ";
        QTest::newRow("left arrow") << 123 << "Left";
        QTest::newRow("unknown") << 127 << "Key 127";
    }
    void hotkeyRowStartsFromTheStoredCode() {
        QFETCH(int, code);
        QFETCH(QString, name);
        settings->setHotkeyCode(code);
        auto v = makeView();
        QCOMPARE(v->hotkeyDisplay(), name);
        QCOMPARE(v->generalTab()->hotkeyName()->text(), name);
    }

    void noCaptureLetsKeysThrough() {
        auto v = makeView();
        KeyProbe probe;
        QVERIFY(press(&probe, Qt::Key_F5, 71));
        QVERIFY(press(&probe, Qt::Key_Control, 37, QString(), Qt::ControlModifier));
        QCOMPARE(probe.received.size(), 2);
        QCOMPARE(settings->hotkeyCode(), 59);
        QVERIFY(!settings->contains(QStringLiteral("hotkeyCode")));
    }

    void pressingChangeAgainKeepsOneCapture() {
        auto v = makeView();
        KeyProbe probe;
        for (int i = 0; i < 3; ++i)
            v->generalTab()->changeButton()->click();
        press(&probe, Qt::Key_F6, 72);
        QCOMPARE(settings->hotkeyCode(), 97);
        QVERIFY(!v->isCapturingHotkey());
        press(&probe, Qt::Key_F5, 71);
        QCOMPARE(probe.received.size(), 1);
        QCOMPARE(settings->hotkeyCode(), 97);
    }

    void captureTakesTheKeyFromAnyFieldAndFiresNoShortcut() {
        auto v = makeView();
        v->generalTab()->changeButton()->click();
        v->setSelectedTab(QStringLiteral("keys")); // another tab: the capture goes on
        SecretKeyField* field = v->apiKeysTab()->groqField();
        int fired = 0;
        QShortcut shortcut(
            QKeySequence(Qt::Key_Escape), field, [&fired] { ++fired; }, Qt::WindowShortcut);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Escape); // no native code: swallowed, not taken
        QCOMPARE(fired, 0);
        QVERIFY(v->isCapturingHotkey());
        press(field, Qt::Key_K, 45, QStringLiteral("k"));
        QCOMPARE(field->text(), QString());
        QCOMPARE(settings->groqApiKey(), QString());
        QCOMPARE(fake->keychain->log, QStringList());
        QCOMPARE(settings->hotkeyCode(), 40);
        QCOMPARE(v->hotkeyDisplay(), QStringLiteral("K"));
        // Afterwards typing reaches the field.
        QTest::keyClicks(field, QStringLiteral("g"));
        QCOMPARE(settings->groqApiKey(), QStringLiteral("g"));
    }

    void closingTheWindowEndsTheCapture_data() {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("closed") << false;
        QTest::newRow("content destroyed") << true;
    }
    void closingTheWindowEndsTheCapture() {
        QFETCH(bool, destroy);
        auto v = makeView();
        KeyProbe probe;
        v->generalTab()->changeButton()->click();
        if (destroy)
            v.reset();
        else
            v->close();
        press(&probe, Qt::Key_F5, 71);
        QCOMPARE(probe.received.size(), 1);
        QCOMPARE(settings->hotkeyCode(), 59);
        if (!destroy) QVERIFY(!v->isCapturingHotkey());
        // The next window starts idle.
        auto next = makeView();
        QVERIFY(!next->isCapturingHotkey());
        QCOMPARE(next->generalTab()->changeButton()->text(), QStringLiteral("Change"));
    }

    void shortcutOverrideIsTakenOnlyForKeysTheCaptureSwallows() {
        HotkeyCapture capture;
        capture.start();
        KeyProbe probe;
        QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Q, Qt::ControlModifier, 24, 0, 0, "\x11");
        override.ignore();
        QApplication::sendEvent(&probe, &override);
        QVERIFY(override.isAccepted());
        QVERIFY(capture.isRunning());
        QKeyEvent shift(QEvent::ShortcutOverride, Qt::Key_Shift, Qt::ShiftModifier, 50, 0, 0, QString());
        shift.ignore();
        QApplication::sendEvent(&probe, &shift);
        QVERIFY(!shift.isAccepted());
    }
};

QTEST_MAIN(TestHotkeyCapture)
#include "tst_hotkeycapture.moc"
