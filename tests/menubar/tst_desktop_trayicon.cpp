/*
 * Starts a tray host process for each row with the row's panel tint, shows the MenuBarIcon through
 * a QSystemTrayIcon and grabs the icon's area of the screen. Each grab is saved under a name built
 * from the status and the tint. The test then counts the pixels whose lightness differs from the
 * corner pixel by at least 100. cleanup stops the host after every row and waits until no tray is
 * reported, so the next row starts with a new host.
 */
#include "FakePlatform.h"
#include "PrivateDesktop.h"
#include "WidgetGrabs.h"
#include "core/AppState.h"
#include "menubar/MenuBarIcon.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

// The tray icon as a tray host shows it, on a dark and on a light panel: the
// panel's colour is the host's, not the application palette's, so the icon
// must read on both.
class TestDesktopTrayIcon : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;
    QProcess host;

  private slots:
    void initTestCase() {
        // Registers the Qt resource collection named "resources", which is linked into this test.
        Q_INIT_RESOURCE(resources);
        fake = std::make_unique<FakePlatform>();
    }
    void cleanupTestCase() { fake.reset(); }
    void cleanup() {
        host.terminate();
        host.waitForFinished(5000);
        QTRY_VERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    }

    void iconReadsOnDarkAndLightPanels_data() {
        QTest::addColumn<QString>("panel");
        QTest::addColumn<int>("status");
        using K = AppState::Status::Kind;
        // Two dark and two light tints, each with an idle and a busy status, give eight rows.
        for (const char* panel : {"0x202020", "0x303846", "0xf0f0f0", "0xffffff"}) {
            QTest::addRow("idle, panel %s", panel) << panel << int(K::Ready);
            QTest::addRow("busy, panel %s", panel) << panel << int(K::Transcribing);
        }
    }
    void iconReadsOnDarkAndLightPanels() {
        QFETCH(QString, panel);
        QFETCH(int, status);
        host.start(QStringLiteral("/usr/bin/trayer"),
                   {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                    QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                    QStringLiteral("--width"), QStringLiteral("100"), QStringLiteral("--height"),
                    QStringLiteral("24"), QStringLiteral("--transparent"), QStringLiteral("true"),
                    QStringLiteral("--alpha"), QStringLiteral("0"), QStringLiteral("--tint"), panel});
        QVERIFY(host.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);

        AppState::Status s;
        // The status travels through the data table as an int and is cast back to its Kind here.
        s.kind = AppState::Status::Kind(status);
        AppState::shared().setStatus(s);
        MenuBarIcon icon(AppState::shared());
        QSystemTrayIcon tray;
        icon.attach(&tray);
        tray.show();
        // The icon's geometry stays zero-wide until the host has embedded it.
        QTRY_VERIFY_WITH_TIMEOUT(tray.geometry().width() > 0, 10000);
        QTest::qWait(300); // the host lays the icon out and it paints
        const QRect r = tray.geometry();
        const QImage grab = QGuiApplication::primaryScreen()
                                ->grabWindow(0, r.x(), r.y(), r.width(), r.height())
                                .toImage()
                                .convertToFormat(QImage::Format_RGB32);
        WidgetGrabs::save(grab, QStringLiteral("tray-icon-%1-%2").arg(status).arg(panel));

        // The panel shows at the corners; the glyph is the part that stands out from it.
        const int background = grab.pixelColor(0, 0).lightness();
        int standing = 0;
        for (int y = 0; y < grab.height(); ++y)
            for (int x = 0; x < grab.width(); ++x)
                standing += std::abs(grab.pixelColor(x, y).lightness() - background) >= 100;
        // At least 25 such pixels must stand out for the glyph to count as readable.
        QVERIFY2(standing >= 25, qPrintable(QStringLiteral("%1 pixels stand out from a panel of lightness %2")
                                                .arg(standing)
                                                .arg(background)));
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<TestDesktopTrayIcon>(argc, argv);
}

#include "tst_desktop_trayicon.moc"
