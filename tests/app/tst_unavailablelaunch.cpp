/*
 * Runs the real launch against the platform set that reports every native service as unavailable,
 * and checks what the app logs and how each service answers. main gives the process a private home
 * and unsets DISPLAY before QApplication exists. initTestCase then installs the platform set, a
 * fake clock and empty keys before building the app. The slots rely on running in their declared
 * order, because the second assumes the launch the first waited for has finished. They read the
 * log file from disk each time.
 */
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifndef Q_MOC_RUN
#include "FakePlatform.h"
#include "PrivateHome.h"
#include "app/BrindlewaveApp.h"
#include "base/Log.h"
#include "core/AppSettings.h"
#include "core/AudioDimmer.h"
#include "core/LoginItemManager.h"
#include "core/PasteService.h"
#include "core/StartupManager.h"
#include "platform/Platform.h"
#include "platform/unavailable/UnavailablePlatform.h"
#endif

// A session where nothing native works (Wayland without X11): only the
// "not here" set is installed and the real launch steps run, in a home of the
// test's own. Only the clock is the test's, so the launch's one-second delay
// takes no time.
class TestUnavailableLaunch : public QObject {
    Q_OBJECT
    std::unique_ptr<BrindlewaveApp> shell;

    // Re-reads the whole log on each call, and a log not yet written gives an empty list, so the
    // QTRY waits keep polling instead of failing.
    static QStringList log() {
        QFile f(Log::path());
        return f.open(QIODevice::ReadOnly) ? FakePlatform::messagesOf(QString::fromUtf8(f.readAll()))
                                           : QStringList();
    }

  private slots:
    void initTestCase() {
        installUnavailablePlatform();
        // Installed after the unavailable set, so this is the clock in place when the app is
        // built.
        Platform::install<Clock>(std::make_shared<FakeClock>());
        AppSettings::shared().loadKeys({});
        // Built only after the platform and clock are in place; its launch steps advance as the
        // QTRY waits below spin the event loop.
        shell = std::make_unique<BrindlewaveApp>();
    }
    void cleanupTestCase() { shell.reset(); }

    void launchReachesReadyAndSaysWhatIsMissing() {
        QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("Ready!")), 20000);
        const QStringList lines = log();
        for (const QString& line : {
                 QStringLiteral("AppSettings: the keychain is not available; service keys are kept for this "
                                "session only"),
                 QStringLiteral("=== STARTUP v2.0 ==="),
                 QStringLiteral("Accessibility: false, Mic: true"),
                 QStringLiteral("Using NSEvent monitor (CGEventTap unavailable)"),
                 QStringLiteral("Hotkey unavailable: no X11 keyboard access"),
                 QStringLiteral("URL handler registered"),
             })
            QVERIFY2(lines.contains(line),
                     qPrintable(line + QStringLiteral(" not in:\n") + lines.join(u'\n')));
        // Both lines were checked present above, so indexOf cannot return -1 here and the
        // comparison is a real order check.
        QVERIFY(lines.indexOf(QStringLiteral("Hotkey unavailable: no X11 keyboard access")) <
                lines.indexOf(QStringLiteral("Ready!")));
        QTRY_VERIFY(log().contains(QStringLiteral("Onboarding panel shown")));
    }

    void eachServiceAnswersNotAvailable() {
        // Keys live in memory for the session.
        AppSettings& settings = AppSettings::shared();
        settings.setGroqApiKey(QStringLiteral("gsk-session"));
        // Gives the event loop time to handle the change before the key is read back from the
        // session-only store.
        QTest::qWait(20);
        QCOMPARE(settings.groqApiKey(), QStringLiteral("gsk-session"));

        // No paste: the text waits in the clipboard.
        PasteService::paste(QStringLiteral("dictated"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("dictated"));
        QVERIFY(log().contains(QStringLiteral("PasteService: auto-paste failed, text is in clipboard")));

        // No volume: nothing is dimmed.
        settings.setDimAudioWhileRecording(true);
        AudioDimmer::shared().dim();
        QVERIFY(!AudioDimmer::shared().isDimmed());

        LoginItemManager::setEnabled(true);
        QVERIFY(!LoginItemManager::isEnabled());
        // The error has to be the newest message, so it is the one this setEnabled call wrote.
        QVERIFY(log().last().startsWith(QStringLiteral("Login item error: ")));

        // The session key must not reach the log in any line.
        QVERIFY(!log().join(u'\n').contains(QStringLiteral("gsk-session")));
    }
};

int main(int argc, char** argv) {
    QTemporaryDir home;
    // Without a private home the tests do not run and the process returns 1.
    if (!home.isValid()) return 1;
    usePrivateHome(home.path());
    // Unset before QApplication is built, so the launch sees no X11 display.
    qunsetenv("DISPLAY");
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Brindlewave"));
    QApplication::setApplicationName(QStringLiteral("Brindlewave"));
    // Keeps the application running when a window such as the onboarding panel is closed.
    QApplication::setQuitOnLastWindowClosed(false);
    TestUnavailableLaunch test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_unavailablelaunch.moc"
