#include "FakePlatform.h"
#include "app/AppWiring.h"
#include "app/BrindlewaveApp.h"
#include "menubar/MenuBarView.h"
#include "onboarding/OnboardingView.h"
#include "search/SearchPanel.h"
#include "search/SearchPanelManager.h"
#include "settings/SettingsView.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTest>

class TestBrindlewaveApp : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;
    std::unique_ptr<BrindlewaveApp> app;

  private slots:
    void initTestCase() {
        Q_INIT_RESOURCE(resources); // as the Linux platform does
        fake = std::make_unique<FakePlatform>();
        fake->clock->manual = true; // the launch sequence is not under test here
        app = std::make_unique<BrindlewaveApp>(nullptr, [] { return true; }); // a tray host is there
    }
    void cleanupTestCase() {
        app.reset();
        fake->clock->advance(100);
        QTest::qWait(5);
    }

    void windowsAreCreatedOnceAndRaised_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("title");
        QTest::newRow("onboarding") << "onboarding"
                                    << "Brindlewave Setup";
        QTest::newRow("history") << "history"
                                 << "Transcription History";
    }
    void windowsAreCreatedOnceAndRaised() {
        QFETCH(QString, id);
        QFETCH(QString, title);
        QVERIFY(!app->window(id) || !app->window(id)->isVisible());
        app->openWindow(id);
        QWidget* first = app->window(id);
        QVERIFY(first);
        QVERIFY(first->isVisible());
        QCOMPARE(first->windowTitle(), title);
        first->close();
        app->openWindow(id);
        QCOMPARE(app->window(id), first);
        QVERIFY(first->isVisible());
        first->close();
    }

    void settingsWindowIsFreshAtEachOpening() {
        const QString id = QStringLiteral("settings");
        app->openWindow(id);
        QPointer<QWidget> first = app->window(id);
        QVERIFY(first && first->isVisible());
        QCOMPARE(first->windowTitle(), QStringLiteral("Brindlewave Settings"));
        QCOMPARE(first->minimumSize(), first->maximumSize()); // not resizable
        auto* view = first->findChild<SettingsView*>();
        QVERIFY(view);
        view->setSelectedTab(QStringLiteral("modes"));
        view->setNewScenarioName(QStringLiteral("Half typed"));
        // Opening it again while it is open raises the same window, state and all.
        app->openWindow(id);
        QCOMPARE(app->window(id), first.data());
        QCOMPARE(view->selectedTab(), QStringLiteral("modes"));
        // Reopened at once after a close, before the old one is deleted: still a new one.
        first->close();
        app->openWindow(id);
        QVERIFY(app->window(id) != first.data());
        QTRY_VERIFY(!first);
        QWidget* second = app->window(id);
        QVERIFY(second && second->isVisible());
        view = second->findChild<SettingsView*>();
        QCOMPARE(view->selectedTab(), QStringLiteral("general"));
        QCOMPARE(view->newScenarioName(), QString());
        second->close();
    }

    void windowsCarryTheAppsIconAndMenuEntry() {
        // The window manager and the task list tie the windows to brindlewave.desktop.
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("brindlewave"));
        const QIcon icon = QApplication::windowIcon();
        QVERIFY(!icon.isNull());
        for (int size : {16, 32, 48, 128})
            QVERIFY2(icon.availableSizes().contains(QSize(size, size)), qPrintable(QString::number(size)));
        // The coral tile of the app's icon, not a blank or generic one.
        const QImage drawn = icon.pixmap(QSize(32, 32)).toImage();
        QCOMPARE(drawn.size(), QSize(32, 32));
        QCOMPARE(drawn.pixelColor(16, 2).rgb(), QColor(0xf2, 0x59, 0x40).rgb());

        app->openWindow(QStringLiteral("history"));
        app->toggleMenuBarWindow();
        QWidget* panel = AppWiring::showOnboardingPanel();
        for (QWidget* w : {app->window(QStringLiteral("history")), app->menuBarWindow(), panel})
            QCOMPARE(w->windowIcon().cacheKey(), icon.cacheKey());
        app->toggleMenuBarWindow();
        app->window(QStringLiteral("history"))->close();
        delete panel;
    }

    void aLaterLaunchBringsBackTheMinimisedWindows() {
        app->openWindow(QStringLiteral("history"));
        QWidget* history = app->window(QStringLiteral("history"));
        SearchPanelManager& search = SearchPanelManager::shared();
        search.setState(SearchPanelManager::State::listening());
        search.show();
        QWidget* panel = search.panel();
        const QPoint dragged = panel->pos() + QPoint(-30, 20);
        panel->move(dragged);
        for (QWidget* w : {history, panel}) {
            QVERIFY(QTest::qWaitForWindowExposed(w));
            w->showMinimized();
            QVERIFY(w->isMinimized());
        }
        app->activate();
        for (QWidget* w : {history, panel}) {
            QVERIFY(w->isVisible());
            QVERIFY(!w->isMinimized());
        }
        QCOMPARE(panel->pos(), dragged); // where the user left it
        search.hide();
        history->close();
        // What is closed stays closed; with nothing open, the menu-bar window
        // opens, as a click on the tray icon opens it, and stays open.
        QVERIFY(!app->menuBarWindow() || !app->menuBarWindow()->isVisible());
        app->activate();
        QVERIFY(!panel->isVisible());
        QVERIFY(!history->isVisible());
        QVERIFY(app->menuBarWindow() && app->menuBarWindow()->isVisible());
        app->activate();
        QVERIFY(app->menuBarWindow()->isVisible());
        app->toggleMenuBarWindow();
        // While a window is open, that window comes back alone.
        app->openWindow(QStringLiteral("history"));
        app->activate();
        QVERIFY(history->isVisible());
        QVERIFY(!app->menuBarWindow()->isVisible());
        history->close();
    }

    void unknownWindowIdOpensNothing() {
        app->openWindow(QStringLiteral("nope"));
        QVERIFY(!app->window(QStringLiteral("nope")));
    }

    void onboardingPanelIsShownOnceCreated() {
        QWidget* panel = AppWiring::showOnboardingPanel();
        QVERIFY(panel);
        QCOMPARE(panel->windowTitle(), QStringLiteral("Brindlewave Setup"));
        QCOMPARE(panel->size(), QSize(520, 520));
        QVERIFY(panel->isVisible());
        panel->close();
        QCOMPARE(AppWiring::showOnboardingPanel(), panel);
        QVERIFY(panel->isVisible());
        delete panel;
    }

    void finishedWizardClosesItsWindowAndPanel() {
        app->openWindow(QStringLiteral("onboarding"));
        QWidget* window = app->window(QStringLiteral("onboarding"));
        QWidget* panel = AppWiring::showOnboardingPanel();
        for (QWidget* host : {window, panel}) {
            auto* wizard = host->findChild<OnboardingView*>();
            QVERIFY(wizard);
            QVERIFY(host->isVisible());
            emit wizard->dismissRequested();
            QVERIFY(!host->isVisible());
        }
        delete panel;
    }

    void trayClickTogglesTheMenuBarWindow() {
        QVERIFY(app->trayIcon());
        QVERIFY(!app->trayIcon()->icon().isNull());
        QVERIFY(app->trayIcon()->contextMenu());
        app->toggleMenuBarWindow();
        auto* view = qobject_cast<MenuBarView*>(app->menuBarWindow());
        QVERIFY(view);
        QVERIFY(view->isVisible());
        app->toggleMenuBarWindow();
        QVERIFY(!view->isVisible());

        // "History" in the menu-bar window closes it and opens the history window.
        app->toggleMenuBarWindow();
        emit view->historyRequested();
        QVERIFY(!view->isVisible());
        QVERIFY(app->window(QStringLiteral("history"))->isVisible());
        app->window(QStringLiteral("history"))->close();
    }
};

QTEST_MAIN(TestBrindlewaveApp)
#include "tst_brindlewaveapp.moc"
