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
