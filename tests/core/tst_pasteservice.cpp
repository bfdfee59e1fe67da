#include "FakePlatform.h"
#include "core/PasteService.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

class TestPasteService : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;

    QStringList logLines() const { return fake->logMessages(); }

  private slots:
    void init() { fake = std::make_unique<FakePlatform>(); }
    void cleanup() { fake.reset(); }

    void paths_data() {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("keysWork");
        QTest::addColumn<bool>("fallbackWorks");
        QTest::addColumn<int>("keyCalls");
        QTest::addColumn<int>("fallbackCalls");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("notifications");
        QTest::newRow("synthetic keys")
            << true << true << true << 1 << 0 << "PasteService: auto-paste OK (CGEvent)" << 0;
        QTest::newRow("not trusted, keystroke program")
            << false << true << true << 0 << 1 << "PasteService: auto-paste OK (AppleScript)" << 0;
        QTest::newRow("keys fail, keystroke program")
            << true << false << true << 1 << 1 << "PasteService: auto-paste OK (AppleScript)" << 0;
        QTest::newRow("both fail") << false << true << false << 0 << 1
                                   << "PasteService: auto-paste failed, text is in clipboard" << 1;
    }

    void paths() {
        QFETCH(bool, trusted);
        QFETCH(bool, keysWork);
        QFETCH(bool, fallbackWorks);
        QFETCH(int, keyCalls);
        QFETCH(int, fallbackCalls);
        QFETCH(QString, outcome);
        QFETCH(int, notifications);
        fake->permissions->trusted = trusted;
        fake->syntheticKeys->works = keysWork;
        fake->fallback->works = fallbackWorks;

        PasteService::paste(QStringLiteral("Hallo Welt"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Hallo Welt"));
        QCOMPARE(fake->syntheticKeys->calls, keyCalls);
        QCOMPARE(fake->fallback->calls, fallbackCalls);
        QCOMPARE(logLines(), (QStringList{"PasteService: text copied to clipboard", outcome}));
        // The notification is posted after paste() returns.
        QVERIFY(fake->notifier->shown.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(fake->notifier->shown.size(), notifications);
        if (notifications)
            QCOMPARE(fake->notifier->shown[0],
                     qMakePair(QStringLiteral("Brindlewave"),
                               QStringLiteral("Text copied — press Ctrl+V to paste")));
    }

    void terminalsGetTheirOwnPasteKeys_data() {
        QTest::addColumn<QString>("application"); // as the workspace reports it
        QTest::addColumn<bool>("keysWork");
        QTest::addColumn<QString>("sent"); // the shortcut typed, by synthetic keys then the fallback
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("notification"); // empty: none
        const QString ok = QStringLiteral("PasteService: auto-paste OK (CGEvent)");
        QTest::newRow("an editor") << "org.gnome.gedit" << true << "ctrl+v" << ok << "";
        QTest::newRow("nothing in front") << "" << true << "ctrl+v" << ok << "";
        for (const char* id : {"org.gnome.Terminal", "gnome-terminal-server", "konsole", "org.kde.konsole",
                               "Alacritty", "kitty", "com.gexperts.Tilix", "Tilix", "Xfce4-terminal",
                               "Lxterminal", "org.wezfurlong.wezterm", "Terminator"})
            QTest::newRow(id) << id << true << "ctrl+shift+v" << ok << "";
        QTest::newRow("a terminal, both ways fail") << "Alacritty" << false << "ctrl+shift+v ctrl+shift+v"
                                                    << "PasteService: auto-paste failed, text is in clipboard"
                                                    << "Text copied — press Ctrl+Shift+V to paste";
        for (const char* id : {"XTerm", "UXTerm", "URxvt", "Rxvt"})
            QTest::newRow(id) << id << true << ""
                              << QStringLiteral("PasteService: no clipboard paste key in %1, text is in "
                                                "clipboard")
                                     .arg(QLatin1String(id))
                              << "Text copied — press Shift+Insert to paste";
    }

    void terminalsGetTheirOwnPasteKeys() {
        QFETCH(QString, application);
        QFETCH(bool, keysWork);
        QFETCH(QString, sent);
        QFETCH(QString, outcome);
        QFETCH(QString, notification);
        fake->workspace->frontmost = application;
        fake->syntheticKeys->works = keysWork;
        PasteService::paste(QStringLiteral("ls -la"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("ls -la"));
        const auto name = [](PasteShortcut s) {
            return s == PasteShortcut::ControlShiftV ? QStringLiteral("ctrl+shift+v")
                                                     : QStringLiteral("ctrl+v");
        };
        QStringList typed;
        for (PasteShortcut s : fake->syntheticKeys->shortcuts)
            typed << name(s);
        for (PasteShortcut s : fake->fallback->shortcuts)
            typed << name(s);
        QCOMPARE(typed.join(QLatin1Char(' ')), sent);
        QCOMPARE(logLines(), (QStringList{"PasteService: text copied to clipboard", outcome}));
        QCoreApplication::processEvents();
        QCOMPARE(fake->notifier->shown.size(), notification.isEmpty() ? 0 : 1);
        if (!notification.isEmpty())
            QCOMPARE(fake->notifier->shown[0], qMakePair(QStringLiteral("Brindlewave"), notification));
    }

    void emptyTextStillPastesAndTheLastTextWins() {
        PasteService::paste(QStringLiteral("first"));
        PasteService::paste(QString());
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
        QCOMPARE(fake->syntheticKeys->calls, 2);
        PasteService::paste(QStringLiteral("second"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("second"));
    }
};

QTEST_MAIN(TestPasteService)
#include "tst_pasteservice.moc"
