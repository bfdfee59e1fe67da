/*
 * Exercises SearchPanelManager without a real display. A table of call sequences checks the
 * resulting state, whether the panel exists and is visible, and that each state change emits
 * stateChanged exactly once. panelOrigin is checked against worked geometry. Live panels check
 * that one panel is reused, that a result puts a dragged or minimised panel back, and that the
 * screen locator is consulted. One FakePlatform lives for the whole run.
 */
#include "FakePlatform.h"
#include "search/SearchPanel.h"
#include "search/SearchPanelManager.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>

using State = SearchPanelManager::State;
// Registers the state type with Qt's meta-type system, which QTest::addColumn and QFETCH need for
// a column holding it.
Q_DECLARE_METATYPE(SearchPanelState)

// The panel's states and where it stands, offscreen.
class TestSearchPanelManager : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;
    // One shared result, used both to drive showResult and to build the expected state.
    const SearchResult result{QStringLiteral("q"), QStringLiteral("a"), {}, {}};

    // Counts top-level widgets carrying the panel's window title, to tell whether a show made a
    // new panel.
    static int panelCount() {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowTitle() == QLatin1String("Brindlewave Search")) ++n;
        return n;
    }
    static QPoint expectedOrigin(const SearchPanel* panel) {
        return SearchPanelManager::panelOrigin(QGuiApplication::primaryScreen()->availableGeometry(),
                                               panel->frameGeometry().size());
    }
    // A press, a move with the button held and a release, sent where a user's
    // pointer would land: the deepest widget under it.
    static void drag(QWidget* window, QPoint from, QPoint by) {
        // The deepest child under the point gets the events, as a real pointer would deliver them;
        // the window itself gets them only when no child is there.
        QWidget* target = window->childAt(from);
        if (!target) target = window;
        const QPoint local = target->mapFrom(window, from);
        const QPointF global = window->mapToGlobal(QPointF(from));
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(target, &press);
        // A move carries no button of its own but has the left one in the held set, as Qt reports
        // drags; the release leaves no button held.
        QMouseEvent move(QEvent::MouseMove, local + by, global + by, Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(target, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, local + by, global + by, Qt::LeftButton, {}, {});
        QApplication::sendEvent(target, &release);
    }

  private slots:
    void initTestCase() { fake = std::make_unique<FakePlatform>(); }
    void cleanupTestCase() { fake.reset(); }

    void stateTable_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<State>("state");
        QTest::addColumn<bool>("created");
        QTest::addColumn<bool>("visible");
        const State listening = State::listening();
        QTest::newRow("initial") << QStringList{} << State::hidden() << false << false;
        QTest::newRow("hide before show") << QStringList{"hide"} << State::hidden() << false << false;
        // setState alone changes the state but creates no panel; only show creates it.
        QTest::newRow("state alone shows nothing") << QStringList{"listen"} << listening << false << false;
        QTest::newRow("error alone shows nothing")
            << QStringList{"error"} << State::error(QStringLiteral("failed")) << false << false;
        QTest::newRow("listening shown") << QStringList{"listen", "show"} << listening << true << true;
        QTest::newRow("error replaces listening on screen")
            << QStringList{"listen", "show", "error"} << State::error(QStringLiteral("failed")) << true
            << true;
        // close() on the panel stands for the window manager's close: it hides the panel but keeps
        // the state, a later error keeps it closed, and a result brings it back.
        QTest::newRow("title-bar close keeps the state")
            << QStringList{"listen", "show", "close"} << listening << true << false;
        QTest::newRow("error after a close stays closed")
            << QStringList{"listen", "show", "close", "error"} << State::error(QStringLiteral("failed"))
            << true << false;
        QTest::newRow("result after a close comes back")
            << QStringList{"listen", "show", "close", "result"} << State::resultOf(result) << true << true;
        QTest::newRow("hide") << QStringList{"listen", "show", "hide"} << State::hidden() << true << false;
        QTest::newRow("escape") << QStringList{"result", "escape"} << State::hidden() << true << false;
        QTest::newRow("shown again after hide")
            << QStringList{"result", "hide", "listen", "show"} << listening << true << true;
    }
    void stateTable() {
        QFETCH(QStringList, steps);
        QFETCH(State, state);
        QFETCH(bool, created);
        QFETCH(bool, visible);
        SearchPanelManager m;
        int changes = 0;
        connect(&m, &SearchPanelManager::stateChanged, this, [&] { ++changes; });
        // Only listen, hide, error, result and escape count as changes; show and close must emit
        // nothing.
        int expectedChanges = 0;
        for (const QString& step : steps) {
            if (step == QLatin1String("listen")) {
                m.setState(State::listening());
                ++expectedChanges;
            } else if (step == QLatin1String("show")) {
                m.show();
            } else if (step == QLatin1String("hide")) {
                m.hide();
                ++expectedChanges;
            } else if (step == QLatin1String("error")) {
                m.showError(QStringLiteral("failed"));
                ++expectedChanges;
            } else if (step == QLatin1String("result")) {
                m.showResult(result);
                ++expectedChanges;
            } else if (step == QLatin1String("close")) {
                QVERIFY(m.panel()->close()); // what the title bar's close button does
            } else if (step == QLatin1String("escape")) {
                QVERIFY(QTest::qWaitForWindowActive(m.panel()));
                QTest::keyClick(m.panel(), Qt::Key_Escape);
                ++expectedChanges;
            }
        }
        QCOMPARE(m.state(), state);
        QCOMPARE(changes, expectedChanges); // every change is announced
        QCOMPARE(m.panel() != nullptr, created);
        if (created) QCOMPARE(m.panel()->isVisible(), visible);
    }

    void panelOrigin_data() {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QPoint>("origin");
        // Lower edge 100 below the middle: the panel stands above the centre.
        QTest::newRow("below a top bar") << QRect(0, 25, 1440, 875) << QSize(600, 480) << QPoint(420, 82);
        // x = 1920 + (1280 - 600) / 2 = 2260; y = 400 + 100 - 480 = 20.
        QTest::newRow("second screen") << QRect(1920, 0, 1280, 800) << QSize(600, 480) << QPoint(2260, 20);
        // A taller frame, as a title bar adds, only moves the top up: 540 + 100 - 508 = 132.
        QTest::newRow("with a title bar") << QRect(0, 0, 1920, 1080) << QSize(600, 508) << QPoint(660, 132);
        // Here 30 + 285 + 100 - 480 = -65 would put the top above the area, so y is held at the
        // area's top edge, 30.
        QTest::newRow("short screen keeps the top on screen")
            << QRect(0, 30, 1024, 570) << QSize(600, 480) << QPoint(212, 30);
    }
    void panelOrigin() {
        QFETCH(QRect, available);
        QFETCH(QSize, frame);
        QFETCH(QPoint, origin);
        QCOMPARE(SearchPanelManager::panelOrigin(available, frame), origin);
    }

    void createdOnceAndPutBackAtEveryShow() {
        const int before = panelCount();
        SearchPanelManager m;
        m.setState(State::listening());
        m.show();
        SearchPanel* panel = m.panel();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QCOMPARE(panel->size(), QSize(600, 480));
        QCOMPARE(panel->pos(), expectedOrigin(panel));
        QVERIFY(panel->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(panelCount(), before + 1);

        // Dragged by its background while the search runs...
        drag(panel, QPoint(30, 30), QPoint(-40, 25));
        QCOMPARE(panel->pos(), expectedOrigin(panel) + QPoint(-40, 25));
        // ...an error leaves it there, the result puts it back.
        m.showError(QStringLiteral("x"));
        QCOMPARE(panel->pos(), expectedOrigin(panel) + QPoint(-40, 25));
        m.showResult(result);
        QCOMPARE(panel->pos(), expectedOrigin(panel));
        // Same panel object and no new top-level: the panel is made once and reused across shows.
        QCOMPARE(m.panel(), panel);
        QCOMPARE(panelCount(), before + 1);
    }

    void aMinimisedPanelComesBackWithTheResult() {
        SearchPanelManager m;
        m.setState(State::listening());
        m.show();
        SearchPanel* panel = m.panel();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        panel->showMinimized();
        QVERIFY(panel->isMinimized());
        // A result must un-minimise the panel as well as show it.
        m.showResult(result);
        QVERIFY(!panel->isMinimized());
        QVERIFY(panel->isVisible());
    }

    void opensOnTheLocatedScreen() {
        SearchPanelManager m;
        QScreen* asked = nullptr;
        // The locator records what it returned, proving that show asked it for a screen.
        m.setScreenLocator([&asked] { return asked = QGuiApplication::primaryScreen(); });
        m.show();
        QCOMPARE(asked, QGuiApplication::primaryScreen());
        // Without any screen the panel keeps its place and still shows.
        m.panel()->move(7, 9);
        m.setScreenLocator([] { return static_cast<QScreen*>(nullptr); });
        // Hide and show again so the locator is consulted anew.
        m.hide();
        m.show();
        QCOMPARE(m.panel()->pos(), QPoint(7, 9));
        QVERIFY(m.panel()->isVisible());
    }
};

QTEST_MAIN(TestSearchPanelManager)
#include "tst_searchpanelmanager.moc"
