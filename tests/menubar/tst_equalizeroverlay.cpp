/*
 * Tests the overlay that shows a small always-on-top cassette panel. The overlay reads its on/off
 * switch from the shared settings and creates its panel only on the first show while enabled. It
 * places the panel at the bottom of whatever screen its locator returns, and passes the shared
 * status and opacity setting on to the cassette drawing inside. Each test builds its own overlay,
 * but AppSettings and AppState are process-wide, so init() restores the switch, the opacity and
 * the status before every test. Some checks inspect the panel's flags and timers; others render it
 * to an image and read single pixels.
 */
#include "FakePlatform.h"
#include "WidgetGrabs.h"
#include "core/AppSettings.h"
#include "core/AppState.h"
#include "menubar/CassetteOverlayContent.h"
#include "menubar/EqualizerOverlay.h"
#include "menubar/EqualizerPanel.h"
#include "ui/CassetteView.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTest>

using Kind = AppState::Status::Kind;

class TestEqualizerOverlay : public QObject {
    Q_OBJECT
    // One fake platform for the whole run: AppSettings::shared() binds its
    // store once.
    std::unique_ptr<FakePlatform> fake;

    // Reads the key straight from QSettings, not through the overlay. A missing key reads back as
    // true, since QVariant turns any string other than empty, "0" or "false" into true, so only
    // the comparison with false shows that a write took place.
    static bool storedEnabled() {
        QSettings s(QStringLiteral("Brindlewave"), QStringLiteral("Brindlewave"));
        return s.value(QStringLiteral("equalizerEnabled"), QStringLiteral("unset")).toBool();
    }

  private slots:
    void initTestCase() { fake = std::make_unique<FakePlatform>(); }
    void cleanupTestCase() { fake.reset(); }
    // Runs before every test. Later tests change the switch, the opacity and the status on shared
    // singletons, and without this reset those values would carry into the next test.
    void init() {
        AppSettings::shared().setValue(QStringLiteral("equalizerEnabled"), true);
        AppSettings::shared().setCassetteOpacity(0.7);
        AppState::shared().setStatus(AppState::Status::ready());
    }

    void enabledIsStoredUnderItsKey() {
        EqualizerOverlay o;
        QVERIFY(o.isEnabled());
        o.setEnabled(false);
        QVERIFY(!o.isEnabled());
        QCOMPARE(storedEnabled(), false);
        o.setEnabled(true);
        QCOMPARE(storedEnabled(), true);
    }

    void disabledShowCreatesNothing() {
        EqualizerOverlay o;
        o.setEnabled(false);
        o.show();
        // No panel object exists at all, not merely a hidden one; hide() on an overlay that never
        // showed must also leave it null.
        QVERIFY(!o.panel());
        o.hide();
        QVERIFY(!o.panel());
    }

    void hideBeforeShowDoesNothing() {
        EqualizerOverlay o;
        o.hide();
        QVERIFY(!o.panel());
    }

    void panelNeverTakesTheFocus() {
        EqualizerOverlay o;
        o.show();
        EqualizerPanel* p = o.panel();
        QVERIFY(p);
        // The tool, frameless, stay-on-top and no-focus flags, plus show-without-activating, keep
        // the panel from taking focus. A null focusWindow() confirms that no window of this
        // process became the focus window.
        const Qt::WindowFlags f = p->windowFlags();
        QVERIFY(f.testFlag(Qt::Tool));
        QVERIFY(f.testFlag(Qt::FramelessWindowHint));
        QVERIFY(f.testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(f.testFlag(Qt::WindowDoesNotAcceptFocus));
        QVERIFY(p->testAttribute(Qt::WA_ShowWithoutActivating));
        QVERIFY(p->testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(p->size(), QSize(62, 42));
        QVERIFY(p->isVisible());
        QVERIFY(!p->isActiveWindow());
        QCOMPARE(QGuiApplication::focusWindow(), nullptr);
    }

    void repeatedShowKeepsOnePanel() {
        EqualizerOverlay o;
        QScreen* screen = QGuiApplication::primaryScreen();
        // Pinning the locator to the primary screen lets the expected position be computed from
        // that screen's available geometry.
        o.setScreenLocator([screen] { return screen; });
        o.show();
        EqualizerPanel* first = o.panel();
        CassetteView* cassette = o.content()->cassette();
        // Moving the panel away shows that the second show() places it again rather than keeping
        // the moved position, while still reusing the same panel and cassette objects.
        first->move(5, 5);
        o.show();
        QCOMPARE(o.panel(), first);
        QCOMPARE(o.content()->cassette(), cassette);
        QCOMPARE(first->pos(), EqualizerPanel::bottomPosition(screen->availableGeometry(), first->size()));
        o.hide();
        QVERIFY(!first->isVisible());
        o.show();
        QCOMPARE(o.panel(), first);
        QVERIFY(first->isVisible());
    }

    void bottomPosition_data() {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("expected");
        // The expected points centre the 62 x 42 panel horizontally and keep its bottom 20 px
        // above the available area's bottom. For 1280 x 800 that gives x = (1280 - 62) / 2 = 609
        // and y = 800 - 42 - 20 = 738. The third row adds the screen's offset: x = 1920 + (2560 -
        // 62) / 2 = 3169 and y = 32 + 1408 - 42 - 20 = 1378.
        QTest::newRow("single screen") << QRect(0, 0, 1280, 800) << QPoint(609, 738);
        QTest::newRow("panel at the bottom") << QRect(0, 0, 1920, 1040) << QPoint(929, 978);
        QTest::newRow("second screen, top bar") << QRect(1920, 32, 2560, 1408) << QPoint(3169, 1378);
    }
    void bottomPosition() {
        QFETCH(QRect, available);
        QFETCH(QPoint, expected);
        QCOMPARE(EqualizerPanel::bottomPosition(available, QSize(62, 42)), expected);
    }

    void noScreenKeepsTheLastPosition() {
        EqualizerOverlay o;
        QScreen* screen = nullptr;
        // The locator captures the pointer by reference, so reassigning the local changes what the
        // overlay sees on its next show(). With no screen, the panel stays at its initial (0, 0).
        o.setScreenLocator([&screen] { return screen; });
        o.show();
        QCOMPARE(o.panel()->pos(), QPoint(0, 0));
        screen = QGuiApplication::primaryScreen();
        o.show();
        const QPoint placed = o.panel()->pos();
        QCOMPARE(placed, EqualizerPanel::bottomPosition(screen->availableGeometry(), QSize(62, 42)));
        screen = nullptr;
        o.hide();
        o.show();
        QCOMPARE(o.panel()->pos(), placed);
    }

    void switchingOffLeavesAShownPanelUntilHide() {
        EqualizerOverlay o;
        // Turning the switch off only blocks later shows. The panel already up stays visible until
        // hide(), and the show() after that does nothing.
        o.show();
        o.setEnabled(false);
        QVERIFY(o.panel()->isVisible());
        o.hide();
        QVERIFY(!o.panel()->isVisible());
        o.show();
        QVERIFY(!o.panel()->isVisible());
    }

    void cassetteFollowsTheStatus_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("active");
        QTest::newRow("loading") << int(Kind::Loading) << false;
        QTest::newRow("ready") << int(Kind::Ready) << false;
        QTest::newRow("recording") << int(Kind::Recording) << true;
        QTest::newRow("transcribing") << int(Kind::Transcribing) << false;
        QTest::newRow("polishing") << int(Kind::Polishing) << false;
        QTest::newRow("done") << int(Kind::Done) << false;
        QTest::newRow("error") << int(Kind::Error) << false;
    }
    void cassetteFollowsTheStatus() {
        QFETCH(int, kind);
        QFETCH(bool, active);
        EqualizerOverlay o;
        // The status is set to recording before show(), so each row checks a change away from
        // recording or a repeat of it. Only Recording gives the active look, and no status change
        // hides the panel. The word count and message are filled in so statuses that carry them
        // are exercised with data.
        AppState::shared().setStatus(AppState::Status::recording());
        o.show();
        AppState::Status s;
        s.kind = static_cast<Kind>(kind);
        s.wordCount = 3;
        s.message = QStringLiteral("No speech detected");
        AppState::shared().setStatus(s);
        QCOMPARE(o.content()->cassette()->isActive(), active);
        QVERIFY(o.panel()->isVisible()); // status changes never hide the panel
    }

    void hiddenOverlayRunsNoTimer() {
        EqualizerOverlay o;
        AppState::shared().setStatus(AppState::Status::recording());
        o.show();
        CassetteView* c = o.content()->cassette();
        QVERIFY(c->isActive());
        // isActive is the look and isAnimating is the spool timer. Transcribing keeps the timer
        // running while the overlay is shown. hide() stops it, and a status change while hidden
        // does not restart it; only the next show() does.
        QVERIFY(c->isAnimating());
        // Transcribing: inactive look, but the spools keep turning while shown.
        AppState::shared().setStatus(AppState::Status::transcribing());
        QVERIFY(c->isAnimating());
        o.hide();
        QVERIFY(!c->isAnimating());
        AppState::shared().setStatus(AppState::Status::recording());
        QVERIFY(!c->isAnimating());
        o.show();
        QVERIFY(c->isAnimating());
    }

    void opacityAndShadowFollowTheSetting() {
        EqualizerOverlay o;
        o.show();
        CassetteOverlayContent* c = o.content();
        QCOMPARE(c->cassette()->drawingOpacity(), 0.7);
        // The shadow follows the drawing at 0.3 times its opacity: 0.7 gives 0.21 and 0.4 gives
        // 0.12. The 0.005 tolerance absorbs floating-point error.
        QVERIFY(qAbs(c->shadowOpacity() - 0.21) < 0.005);
        AppSettings::shared().setCassetteOpacity(0.4);
        QCOMPARE(c->cassette()->drawingOpacity(), 0.4);
        QVERIFY(qAbs(c->shadowOpacity() - 0.12) < 0.005);
    }

    // The REC light (coral, red 0.95) drawn over black shows the fade.
    void opacityShowsInThePixels_data() {
        QTest::addColumn<double>("opacity");
        QTest::newRow("full") << 1.0;
        QTest::newRow("default 0.7") << 0.7;
        QTest::newRow("0.3") << 0.3;
    }
    void opacityShowsInThePixels() {
        QFETCH(double, opacity);
        // The opacity is set before the overlay is built, so the very first drawing already uses
        // it.
        AppSettings::shared().setCassetteOpacity(opacity);
        EqualizerOverlay o;
        AppState::shared().setStatus(AppState::Status::recording());
        o.show();
        const QImage img = WidgetGrabs::render(o.panel(), Qt::black);
        // Cassette centred in the 62 x 42 panel: its body starts at (5, 5); the
        // light sits 19 right of and 8 above the body's centre.
        const QColor light = img.pixelColor(5 + 26 + 19, 5 + 16 - 8);
        // The 52 x 32 body at (5, 5) has its centre at (31, 21), so the light is sampled at (50,
        // 13). Over black, the red channel should be 0.95 × 255 × opacity, for example about 170
        // at 0.7, within 10.
        QVERIFY2(qAbs(light.red() - 0.95 * 255 * opacity) < 10, qPrintable(light.name()));
    }

    void savesGrabs() {
        EqualizerOverlay o;
        AppState::shared().setStatus(AppState::Status::recording());
        o.show();
        const QImage recording = WidgetGrabs::render(o.panel(), QColor(0x3a, 0x3f, 0x4b));
        WidgetGrabs::save(o.panel(), QStringLiteral("overlay-recording"));
        AppState::shared().setStatus(AppState::Status::transcribing());
        WidgetGrabs::save(o.panel(), QStringLiteral("overlay-transcribing"));
        // The cassette is centred: the panel's corners show only the background
        // and its shadow, the centre shows the drawing.
        QVERIFY(recording.pixelColor(31, 21) != QColor(0x3a, 0x3f, 0x4b));
        // (31, 21) is the body's centre, so it must differ from the fill. The corner pixel (1, 1)
        // must come out exactly in the fill colour.
        QCOMPARE(recording.pixelColor(1, 1), QColor(0x3a, 0x3f, 0x4b));
    }
};

QTEST_MAIN(TestEqualizerOverlay)
#include "tst_equalizeroverlay.moc"
