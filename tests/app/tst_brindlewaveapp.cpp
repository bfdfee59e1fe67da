#include "FakePlatform.h"
#include "app/AppWiring.h"
#include "app/BrindlewaveApp.h"
#include "menubar/MenuBarView.h"

#include <QSystemTrayIcon>
#include <QTest>

class TestBrindlewaveApp : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;
    std::unique_ptr<BrindlewaveApp> app;

  private slots:
    void initTestCase() {
        fake = std::make_unique<FakePlatform>();
        fake->clock->manual = true; // the launch sequence is not under test here
        app = std::make_unique<BrindlewaveApp>();
    }
    void cleanupTestCase() {
        app.reset();
        fake->clock->advance(100);
        QTest::qWait(5);
    }

    void windowsAreCreatedOnceAndRaised_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("title");
        QTest::newRow("settings") << "settings"
                                  << "Brindlewave Settings";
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
