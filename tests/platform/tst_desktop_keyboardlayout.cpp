/*
 * Switches a private X server's layout with setxkbmap and checks two things.
 * XkbKeyboardLayout::baseText gives the text a key code types in the group in use, and
 * HotkeyCapture::nameForCode names stored hotkeys through the installed KeyboardLayout. A row may
 * lock group 1 first, as a layout switch does. cleanup returns the server to the us layout so one
 * row's layout does not carry into the next.
 */
#include "FakePlatform.h"
#include "PrivateDesktop.h"
#include "platform/Platform.h"
#include "platform/linux/XkbKeyboardLayout.h"
#include "settings/HotkeyCapture.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTest>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

// The layout of a private X server, changed with setxkbmap while the test runs.
class TestDesktopKeyboardLayout : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;

    static void setLayout(const QString& layout) {
        // setxkbmap targets the same display this test uses and must exit with 0.
        QCOMPARE(QProcess::execute(QStringLiteral("setxkbmap"),
                                   {QStringLiteral("-display"), qEnvironmentVariable("DISPLAY"), layout}),
                 0);
    }
    // Makes the group the keyboard types in, as a layout switch does.
    static void lockGroup(unsigned group) {
        Display* display = XOpenDisplay(nullptr);
        QVERIFY(display);
        // Locks the group on the core keyboard; XSync makes the server apply it before the
        // connection closes and baseText is asked.
        QVERIFY(XkbLockGroup(display, XkbUseCoreKbd, group));
        XSync(display, False);
        XCloseDisplay(display);
    }

  private slots:
    void init() { fake = std::make_unique<FakePlatform>(); }
    void cleanup() {
        fake.reset();
        setLayout(QStringLiteral("us"));
    }

    void baseTextOfTheLayoutInUse_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<unsigned>("group");
        QTest::addColumn<int>("x11Code");
        QTest::addColumn<QString>("text");
        QTest::newRow("US semicolon") << "us" << 0u << 47 << ";";
        QTest::newRow("US 1") << "us" << 0u << 10 << "1";
        QTest::newRow("German Ö") << "de" << 0u << 47 << QString::fromUtf8("ö");
        QTest::newRow("German Z at the US Y") << "de" << 0u << 29 << "z";
        QTest::newRow("French & at the US 1") << "fr" << 0u << 10 << "&";
        // With "us,de" and group 1 locked, code 47 types the second layout's ö; the next row swaps
        // the order, so group 1 is us and gives ;.
        QTest::newRow("second group in use") << "us,de" << 1u << 47 << QString::fromUtf8("ö");
        QTest::newRow("first group in use") << "de,us" << 1u << 47 << ";";
        // Keys that type no text.
        QTest::newRow("F5") << "de" << 0u << 71 << "";
        QTest::newRow("left arrow") << "de" << 0u << 113 << "";
        QTest::newRow("German dead circumflex") << "de" << 0u << 49 << "";
        QTest::newRow("code past the keymap") << "us" << 0u << 300 << "";
    }
    void baseTextOfTheLayoutInUse() {
        QFETCH(QString, layout);
        QFETCH(unsigned, group);
        QFETCH(int, x11Code);
        QFETCH(QString, text);
        setLayout(layout);
        if (group) lockGroup(group);
        QCOMPARE(XkbKeyboardLayout().baseText(x11Code), text);
    }

    // The settings name a stored key as the layout the user has types it.
    void storedHotkeyNamedByTheLayout() {
        // nameForCode goes through this installed layout, so its answer follows each setxkbmap
        // call.
        Platform::install<KeyboardLayout>(std::make_shared<XkbKeyboardLayout>());
        setLayout(QStringLiteral("de"));
        // 41 names the key that X11 code 47 names in the rows above: ; under us, and under de its
        // ö, capitalised.
        QCOMPARE(HotkeyCapture::nameForCode(41), QString::fromUtf8("Ö"));
        QCOMPARE(HotkeyCapture::nameForCode(96), QStringLiteral("F5"));
        setLayout(QStringLiteral("us"));
        QCOMPARE(HotkeyCapture::nameForCode(41), QStringLiteral(";"));
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<TestDesktopKeyboardLayout>(argc, argv);
}

#include "tst_desktop_keyboardlayout.moc"
