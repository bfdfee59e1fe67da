/*
 * Checks, under a real window manager, that the search panel and the setup panel each set Motif
 * hints asking only to be moved and closed, with a border and a title bar, and that the window
 * manager's allowed actions then include close and move but not resize or maximise. Each data row
 * carries a WidgetMaker that shows its panel and returns it. The test reads the X properties back
 * through longs and text, then hides the panel and shows it again to check the same hints and
 * visible name. main hands the class to runOnPrivateDisplay.
 */
#include "FakePlatform.h"
#include "PrivateDesktop.h"
#include "app/AppWiring.h"
#include "search/SearchPanel.h"
#include "search/SearchPanelManager.h"

#include <QTest>
#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

#include <functional>

using WidgetMaker = std::function<QWidget*()>;
// Declaring the std::function as a metatype is what lets QTest keep it in a data column and QFETCH
// it back.
Q_DECLARE_METATYPE(WidgetMaker)

// The two panels under a real window manager (openbox): each asks for a title
// bar with a close control only, and the search panel for no title in it; the
// window manager then offers neither resizing nor maximising.
class TestDesktopPanelControls : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;
    std::unique_ptr<SearchPanelManager> search;
    Display* display = nullptr;

    // Returns up to 64 items of the property as Xlib hands out 32-bit data, one unsigned long
    // each. The list is empty when the read fails or yields no data.
    QList<unsigned long> longs(Window w, const char* property, Atom type) {
        Atom actual;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        QList<unsigned long> out;
        if (XGetWindowProperty(display, w, XInternAtom(display, property, False), 0, 64, False, type, &actual,
                               &format, &count, &after, &data) == Success &&
            data) {
            for (unsigned long i = 0; i < count; ++i)
                out << reinterpret_cast<unsigned long*>(data)[i];
            XFree(data);
        }
        return out;
    }
    // count is the item count, which is the byte count for 8-bit text. The read stops at 1024
    // longs. The result is empty when the property is absent, which is what the search row
    // expects, since its panel shows no title.
    QByteArray text(Window w, const char* property) {
        Atom actual;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        QByteArray out;
        if (XGetWindowProperty(display, w, XInternAtom(display, property, False), 0, 1024, False,
                               AnyPropertyType, &actual, &format, &count, &after, &data) == Success &&
            data) {
            out = QByteArray(reinterpret_cast<const char*>(data), int(count));
            XFree(data);
        }
        return out;
    }
    unsigned long atom(const char* name) { return XInternAtom(display, name, False); }

  private slots:
    void initTestCase() {
        // Passing nullptr connects to the display named by the DISPLAY environment variable.
        display = XOpenDisplay(nullptr);
        QVERIFY(display);
        fake = std::make_unique<FakePlatform>();
        search = std::make_unique<SearchPanelManager>();
    }
    void cleanupTestCase() {
        // The panel manager and the fake platform are released before the display connection
        // closes.
        search.reset();
        fake.reset();
        if (display) XCloseDisplay(display);
    }

    void closeControlOnly_data() {
        QTest::addColumn<WidgetMaker>("show");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QByteArray>("shownTitle");
        // The listening state is set before show, so the panel is shown in a voice-search state.
        QTest::newRow("search panel") << WidgetMaker([this]() -> QWidget* {
            search->setState(SearchPanelManager::State::listening());
            search->show();
            return search->panel();
        }) << QStringLiteral("Brindlewave Search")
                                      << QByteArray();
        QTest::newRow("setup panel") << WidgetMaker([] { return AppWiring::showOnboardingPanel(); })
                                     << QStringLiteral("Brindlewave Setup")
                                     << QByteArray("Brindlewave Setup");
    }
    void closeControlOnly() {
        QFETCH(WidgetMaker, show);
        QFETCH(QString, title);
        QFETCH(QByteArray, shownTitle);
        QWidget* panel = show();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QCOMPARE(panel->windowTitle(), title);
        QVERIFY(!(panel->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        // winId gives the panel's native X window, the same one that is hidden and shown again
        // later.
        const auto window = static_cast<Window>(panel->winId());

        // Moved and closed, nothing else; a border and a title bar, no buttons or menu besides close.
        const Atom motif = atom("_MOTIF_WM_HINTS");
        // Only the first three words are compared. The flags 1|2 mark the functions and
        // decorations words as set, 4|32 asks for move and close, and 2|8 asks for a border and a
        // title.
        QTRY_COMPARE(longs(window, "_MOTIF_WM_HINTS", motif).mid(0, 3),
                     (QList<unsigned long>{1 | 2, 4 | 32, 2 | 8}));

        // What the window manager made of it, once it has taken the window on.
        QTRY_VERIFY_WITH_TIMEOUT(!longs(window, "_NET_WM_ALLOWED_ACTIONS", XA_ATOM).isEmpty(), 10000);
        // The list is read again after the wait, so the checks below see the window manager's
        // settled answer.
        const QList<unsigned long> actions = longs(window, "_NET_WM_ALLOWED_ACTIONS", XA_ATOM);
        QVERIFY(actions.contains(atom("_NET_WM_ACTION_CLOSE")));
        QVERIFY(actions.contains(atom("_NET_WM_ACTION_MOVE")));
        for (const char* refused :
             {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"})
            QVERIFY2(!actions.contains(atom(refused)), refused);
        QTRY_COMPARE(text(window, "_NET_WM_VISIBLE_NAME"), shownTitle);

        // Shown again, it asks the same.
        panel->hide();
        QTRY_VERIFY(!panel->isVisible());
        show();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        // This is a single read without retrying, so the hints must already be in place once the
        // shown-again panel is exposed.
        QCOMPARE(longs(window, "_MOTIF_WM_HINTS", motif).mid(0, 3),
                 (QList<unsigned long>{1 | 2, 4 | 32, 2 | 8}));
        QTRY_COMPARE(text(window, "_NET_WM_VISIBLE_NAME"), shownTitle);
        panel->hide();
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<TestDesktopPanelControls>(argc, argv, true);
}
#include "tst_desktop_panelcontrols.moc"
