#include "FakePlatform.h"
#include "app/BrindlewaveApp.h"
#include "menubar/MenuBarView.h"
#include "platform/Platform.h"

#include <QLabel>
#include <QTest>

// Permissions of a session whose hotkey and paste reach only some windows.
class LimitedPermissions : public FakePermissions {
  public:
    QString sessionNotice() const override { return notice; }
    QString notice;
};

// Where the session limits the hotkey and the paste, the app says so once at
// launch (a notification) and keeps saying it under the menu-bar window's status.
class TestSessionNotice : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;

  private slots:
    void initTestCase() {
        fake = std::make_unique<FakePlatform>();
        fake->clock->manual = true; // the launch sequence is not under test here
    }
    void cleanupTestCase() { fake.reset(); }

    void saidOnceAndShownUnderTheStatus_data() {
        QTest::addColumn<QString>("notice");
        QTest::newRow("Wayland with XWayland")
            << QStringLiteral("Wayland session: the hotkey and the paste reach X11 windows only");
        QTest::newRow("X11 session") << QString();
    }
    void saidOnceAndShownUnderTheStatus() {
        QFETCH(QString, notice);
        auto permissions = std::make_shared<LimitedPermissions>();
        permissions->notice = notice;
        Platform::install<Permissions>(permissions);
        fake->notifier->shown.clear();

        auto app = std::make_unique<BrindlewaveApp>(nullptr, [] { return true; });
        using Shown = QList<QPair<QString, QString>>;
        const Shown expected = notice.isEmpty() ? Shown() : Shown{{QStringLiteral("Brindlewave"), notice}};
        QCOMPARE(fake->notifier->shown, expected);

        app->toggleMenuBarWindow();
        auto* view = qobject_cast<MenuBarView*>(app->menuBarWindow());
        QVERIFY(view && view->isVisible());
        const QStringList rows = view->visibleRows();
        QCOMPARE(rows.contains(QStringLiteral("sessionNotice")), !notice.isEmpty());
        if (!notice.isEmpty()) {
            QCOMPARE(rows.indexOf(QStringLiteral("sessionNotice")),
                     rows.indexOf(QStringLiteral("status")) + 1);
            auto* label = view->row(QStringLiteral("sessionNotice"))->findChild<QLabel*>();
            QVERIFY(label);
            QCOMPARE(label->text(), notice);
        }
        // Opened again, it is still there and nothing is said again.
        app->toggleMenuBarWindow();
        app->toggleMenuBarWindow();
        QCOMPARE(view->visibleRows(), rows);
        QCOMPARE(fake->notifier->shown.size(), notice.isEmpty() ? 0 : 1);
        app.reset();
        fake->clock->advance(100);
        QTest::qWait(5);
    }
};

QTEST_MAIN(TestSessionNotice)
#include "tst_sessionnotice.moc"
