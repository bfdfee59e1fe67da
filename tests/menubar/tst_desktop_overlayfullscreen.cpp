#include "FakePlatform.h"
#include "PrivateDesktop.h"
#include "core/AppSettings.h"
#include "core/AppState.h"
#include "menubar/EqualizerOverlay.h"
#include "menubar/EqualizerPanel.h"
#include "platform/Endpoints.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <X11/Xlib.h>
#undef Status // Xlib's macro would rename AppState::Status

// With a window manager: the overlay shows over a full-screen window of the
// test's own and stays on screen on every workspace, without taking the focus.
class TestDesktopOverlayFullScreen : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;
    Display* display = nullptr;

    bool viewable(QWidget* w) {
        XWindowAttributes a;
        return XGetWindowAttributes(display, static_cast<Window>(w->winId()), &a) &&
               a.map_state == IsViewable;
    }
    // The colour on screen at the middle of `w`.
    QColor onScreenAt(QWidget* w) {
        const QPoint c = w->geometry().center();
        return QGuiApplication::primaryScreen()->grabWindow(0, c.x(), c.y(), 1, 1).toImage().pixelColor(0, 0);
    }
    void xdo(const QStringList& args) { QCOMPARE(QProcess::execute(Endpoints::get().xdotool, args), 0); }

  private slots:
    void initTestCase() {
        display = XOpenDisplay(nullptr);
        QVERIFY(display);
        fake = std::make_unique<FakePlatform>();
        AppSettings::shared().setValue(QStringLiteral("equalizerEnabled"), true);
        AppSettings::shared().setCassetteOpacity(1.0);
    }
    void cleanupTestCase() {
        fake.reset();
        if (display) XCloseDisplay(display);
    }

    void overFullScreenAndOnEveryWorkspace() {
        QLineEdit editor;
        editor.setStyleSheet(QStringLiteral("QLineEdit { background: #00ff00; border: none; }"));
        editor.showFullScreen();
        QVERIFY(QTest::qWaitForWindowActive(&editor));
        editor.setFocus();
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        QTRY_COMPARE(editor.frameGeometry().size(), screen);

        EqualizerOverlay overlay;
        AppState::shared().setStatus(AppState::Status::recording());
        overlay.show();
        QVERIFY(QTest::qWaitForWindowExposed(overlay.panel()));
        QTest::qWait(300); // the window manager restacks, the overlay paints
        QVERIFY(onScreenAt(overlay.panel()) != QColor(0, 255, 0)); // not hidden behind the editor
        QVERIFY(editor.isActiveWindow());
        QVERIFY(editor.hasFocus());

        // Another workspace: the editor goes, the overlay stays.
        xdo({"set_desktop", "1"});
        QTRY_VERIFY(!viewable(&editor));
        QVERIFY(viewable(overlay.panel()));
        xdo({"set_desktop", "0"});
        QTRY_VERIFY(viewable(&editor));
        QVERIFY(viewable(overlay.panel()));
        QTest::qWait(300);
        QVERIFY(onScreenAt(overlay.panel()) != QColor(0, 255, 0));

        overlay.hide();
        QTRY_VERIFY(!viewable(overlay.panel()));
        AppState::shared().setStatus(AppState::Status::ready());
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<TestDesktopOverlayFullScreen>(argc, argv, true);
}

#include "tst_desktop_overlayfullscreen.moc"
