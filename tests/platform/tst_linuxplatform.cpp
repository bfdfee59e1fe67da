#include "base/Log.h"
#include "platform/KeyEventSource.h"
#include "platform/KeyboardLayout.h"
#include "platform/Permissions.h"
#include "platform/Platform.h"
#include "platform/SyntheticKeys.h"
#include "platform/Workspace.h"
#include "platform/linux/LinuxPermissions.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/ModuleAudioInput.h"
#include "platform/linux/ModuleOutputVolume.h"
#include "platform/linux/ModuleSoundPlayer.h"
#include "platform/unavailable/UnavailableKeyEventSource.h"
#include "platform/unavailable/UnavailableKeyboardLayout.h"
#include "platform/unavailable/UnavailableKeystrokeFallback.h"
#include "platform/unavailable/UnavailablePermissions.h"
#include "platform/unavailable/UnavailablePlatform.h"
#include "platform/unavailable/UnavailableSyntheticKeys.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

// What the Linux set takes over in a session without an X11 display.
class TestLinuxPlatform : public QObject {
    Q_OBJECT
    QTemporaryDir home;

  private slots:
    void initTestCase() {
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    }
    void cleanupTestCase() { Platform::reset(); }

    void sessionNotice_data() {
        QTest::addColumn<QString>("sessionType");
        QTest::addColumn<QString>("waylandDisplay");
        QTest::addColumn<bool>("x11");
        QTest::addColumn<QString>("notice");
        const QString xwayland =
            QStringLiteral("Wayland session: the hotkey and the paste reach X11 windows only");
        const QString none = QStringLiteral("Wayland session without X11: no hotkey and no automatic paste");
        QTest::newRow("X11 session") << "x11"
                                     << "" << true << QString();
        QTest::newRow("no session type, X11") << ""
                                              << "" << true << QString();
        QTest::newRow("Wayland with XWayland") << "wayland"
                                               << "wayland-0" << true << xwayland;
        QTest::newRow("session type only") << "wayland"
                                           << "" << true << xwayland;
        QTest::newRow("Wayland display only") << "tty"
                                              << "wayland-1" << true << xwayland;
        QTest::newRow("Wayland without X11") << "wayland"
                                             << "wayland-0" << false << none;
        QTest::newRow("no display at all") << ""
                                           << "" << false << QString();
    }
    void sessionNotice() {
        QFETCH(QString, sessionType);
        QFETCH(QString, waylandDisplay);
        QFETCH(bool, x11);
        QFETCH(QString, notice);
        QCOMPARE(LinuxPermissions::sessionNoticeFor(sessionType, waylandDisplay, x11), notice);
    }

    // Without X11 in a Wayland session the log and the permissions say so.
    void waylandWithoutX11IsToldAndLogged() {
        qunsetenv("DISPLAY");
        qputenv("WAYLAND_DISPLAY", "wayland-7");
        qputenv("XDG_SESSION_TYPE", "wayland");
        auto restore = qScopeGuard([] {
            qunsetenv("WAYLAND_DISPLAY");
            qunsetenv("XDG_SESSION_TYPE");
        });
        installUnavailablePlatform();
        installLinuxPlatform();
        QCOMPARE(Platform::get<Permissions>().sessionNotice(),
                 QStringLiteral("Wayland session without X11: no hotkey and no automatic paste"));
        QFile log(Log::path());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        QVERIFY(text.contains("] Wayland session without X11: no hotkey and no automatic paste "
                              "(XDG_SESSION_TYPE=wayland, WAYLAND_DISPLAY=wayland-7)\n"));
        QCOMPARE(text.count("Wayland session"), 1);
    }

    void withoutX11TheKeyboardPiecesStayNotHere() {
        qunsetenv("DISPLAY");
        installUnavailablePlatform();
        installLinuxPlatform();
        QVERIFY(dynamic_cast<UnavailableKeyEventSource*>(&Platform::get<KeyEventSource>()));
        QVERIFY(dynamic_cast<UnavailableSyntheticKeys*>(&Platform::get<SyntheticKeys>()));
        QVERIFY(dynamic_cast<UnavailableKeystrokeFallback*>(&Platform::get<KeystrokeFallback>()));
        QVERIFY(dynamic_cast<UnavailablePermissions*>(&Platform::get<Permissions>()));
        QVERIFY(dynamic_cast<UnavailableKeyboardLayout*>(&Platform::get<KeyboardLayout>()));
        // Opening addresses needs no X11.
        QVERIFY(dynamic_cast<LinuxWorkspace*>(&Platform::get<Workspace>()));
        // The audio parts are served by the module, which waits for their first use.
        QVERIFY(dynamic_cast<ModuleSoundPlayer*>(&Platform::get<SoundPlayer>()));
        QVERIFY(dynamic_cast<ModuleOutputVolume*>(&Platform::get<OutputVolume>()));
        QVERIFY(dynamic_cast<ModuleAudioInput*>(&Platform::get<AudioInput>()));
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY(!mapped.contains("/modules/libaudio.so"));
        QVERIFY(!mapped.contains("libQt6Multimedia"));

        QFile log(Log::path());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(
            log.readAll().contains("] No X11 display: the hotkey, auto-paste and the frontmost application "
                                   "are not available in this session\n"));
    }
};

QTEST_GUILESS_MAIN(TestLinuxPlatform)
#include "tst_linuxplatform.moc"
