#include "FakePlatform.h"
#include "StoreFiles.h"
#include "core/PolishModeManager.h"
#include "core/TranscriptionHistory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <memory>

#include <sys/stat.h>

// The two stores the user keeps, given what a hostile or damaged environment
// leaves at their place: FIFOs, devices, folders, huge files, temporary files
// of killed saves, absurd counts.
class TestStoresHostile : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;

    QString dir() const { return fake->locations->appSupportDir(); }
    // Makes the store named `store` over its file and returns how many items it loaded.
    qsizetype load(const QString& store) {
        if (store == QLatin1String("history.json")) return TranscriptionHistory().totalCount();
        return PolishModeManager().customModes().size();
    }
    void saveOnce(const QString& store) {
        if (store == QLatin1String("history.json"))
            TranscriptionHistory().add(QStringLiteral("r"), QStringLiteral("p"), QStringLiteral("clean"), 1);
        else
            PolishModeManager().add(QStringLiteral("Mine"), QStringLiteral("⭐"), QString());
    }

  private slots:
    void init() {
        fake = std::make_unique<FakePlatform>();
        QDir().mkpath(dir());
    }
    void cleanup() { fake.reset(); }

    // Not read at all (a FIFO would block the start for good, a device never
    // end); logged, and moved aside by the first save like any unreadable file.
    void storeThatIsNoRegularFileIsNotRead_data() {
        QTest::addColumn<QString>("store");
        QTest::addColumn<QString>("kind");
        for (const QString& store : {QStringLiteral("history.json"), QStringLiteral("custom_modes.json")}) {
            QTest::addRow("%s fifo", qPrintable(store)) << store << "fifo";
            QTest::addRow("%s link to /dev/zero", qPrintable(store)) << store << "device";
            QTest::addRow("%s folder", qPrintable(store)) << store << "folder";
            QTest::addRow("%s larger than the bound", qPrintable(store)) << store << "huge";
        }
    }
    void storeThatIsNoRegularFileIsNotRead() {
        QFETCH(QString, store);
        QFETCH(QString, kind);
        const QString path = dir() + u'/' + store;
        if (kind == QLatin1String("fifo")) QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        if (kind == QLatin1String("device")) QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        if (kind == QLatin1String("folder")) QVERIFY(QDir().mkpath(path));
        if (kind == QLatin1String("huge")) {
            const qint64 bound = store == QLatin1String("history.json") ? TranscriptionHistory::maxFileBytes
                                                                        : PolishModeManager::maxFileBytes;
            StoreFiles::write(path, "[" + QByteArray(bound, ' ') + "]");
        }

        QCOMPARE(load(store), 0);
        const QString log = fake->readLog();
        QVERIFY2(
            log.contains(path + (kind == QLatin1String("huge") ? QStringLiteral(" is larger than")
                                                               : QStringLiteral(" is not a regular file"))),
            qPrintable(log));
        if (kind == QLatin1String("folder")) return; // a folder is no file to replace
        saveOnce(store);
        // (A FIFO moved aside is listed with the system entries.)
        QCOMPARE(QDir(dir())
                     .entryList({store + QStringLiteral(".unreadable-*")}, QDir::Files | QDir::System)
                     .size(),
                 1);
        QVERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
        QCOMPARE(load(store), 1);
    }

    // A save killed between writing its temporary file and renaming it leaves
    // "<name>.XXXXXX" behind: the next start removes exactly those.
    void temporaryFilesOfKilledSavesAreRemoved_data() {
        QTest::addColumn<QString>("store");
        QTest::newRow("history") << QStringLiteral("history.json");
        QTest::newRow("modes") << QStringLiteral("custom_modes.json");
    }
    void temporaryFilesOfKilledSavesAreRemoved() {
        QFETCH(QString, store);
        const QStringList stale{store + QStringLiteral(".Ab3xZ9"), store + QStringLiteral(".000000")};
        const QStringList kept{store + QStringLiteral(".unreadable-20261214-164607"),
                               store + QStringLiteral(".bak"), store + QStringLiteral(".Ab3x-9"),
                               QStringLiteral("other.json.Ab3xZ9")};
        for (const QString& name : stale + kept)
            StoreFiles::write(dir() + u'/' + name, QByteArray(100000, 'x'));
        load(store);
        QStringList left = QDir(dir()).entryList(QDir::Files);
        left.removeAll(QStringLiteral("debug.log"));
        left.sort();
        QStringList expected = kept;
        expected.sort();
        QCOMPARE(left, expected);
    }

    // Counts of a hand-edited file: a negative or absurd count is the count of
    // the stored text, and the sums never overflow.
    void storedWordCountsAreSane() {
        auto entry = [](int n, const QString& count, const QString& text) {
            return QStringLiteral(R"({"id":"00000000-0000-4000-8000-%1","timestamp":%2,"rawText":"r",)"
                                  R"("polishedText":"%3","mode":"clean","duration":1,"wordCount":%4})")
                .arg(n, 12, 10, QLatin1Char('0'))
                .arg(QDateTime::currentDateTimeUtc().toSecsSinceEpoch() - 978307200)
                .arg(text, count);
        };
        QStringList entries;
        for (int i = 0; i < 4; ++i)
            entries << entry(i, QStringLiteral("2147483647"), QStringLiteral("three words here"));
        entries << entry(4, QStringLiteral("-5"), QStringLiteral("two words"));
        entries << entry(5, QStringLiteral("1e300"), QStringLiteral("one"));
        entries << entry(6, QStringLiteral("4"), QStringLiteral("kept as stored"));
        StoreFiles::write(dir() + QStringLiteral("/history.json"), ("[" + entries.join(u',') + "]").toUtf8());
        fake->clock->setWall(QDateTime::currentDateTimeUtc());

        TranscriptionHistory history;
        QCOMPARE(history.totalCount(), 7);
        QCOMPARE(history.entries().at(0).wordCount, 3);
        QCOMPARE(history.entries().at(4).wordCount, 2);
        QCOMPARE(history.entries().at(5).wordCount, 1);
        QCOMPARE(history.entries().at(6).wordCount, 4);
        QCOMPARE(history.totalWordCount(), qint64(4 * 3 + 2 + 1 + 4));
        QCOMPARE(history.todayWordCount(), history.totalWordCount());
    }
};

QTEST_GUILESS_MAIN(TestStoresHostile)
#include "tst_stores_hostile.moc"
