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

    static void addStoreRows() {
        QTest::addColumn<QString>("store");
        QTest::newRow("history") << QStringLiteral("history.json");
        QTest::newRow("modes") << QStringLiteral("custom_modes.json");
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

    // A save is written under "<name>.saving" (through QSaveFile, whose own
    // temporary file adds "." and six random letters) and renamed over the
    // store; a save killed on the way leaves one of those two behind. The next
    // start removes exactly those, never a file the user keeps beside the store.
    void whatKilledSavesLeftIsRemoved_data() { addStoreRows(); }
    void whatKilledSavesLeftIsRemoved() {
        QFETCH(QString, store);
        const QStringList stale{store + QStringLiteral(".saving"), store + QStringLiteral(".saving.AbqXzW")};
        const QStringList kept{store + QStringLiteral(".backup"),
                               store + QStringLiteral(".before"),
                               store + QStringLiteral(".Ab3xZ9"),
                               store + QStringLiteral(".saving.Ab3xZ9"),
                               store + QStringLiteral(".saving.AbqXzWy"),
                               store + QStringLiteral(".savings"),
                               store + QStringLiteral(".unreadable-20261214-164607"),
                               store + QStringLiteral(".bak"),
                               QStringLiteral("other.json.saving")};
        for (const QString& name : stale + kept)
            StoreFiles::write(dir() + u'/' + name, QByteArray(100000, 'x'));
        load(store);
        saveOnce(store);
        QStringList left = QDir(dir()).entryList(QDir::Files);
        left.removeAll(QStringLiteral("debug.log"));
        left.removeAll(store);
        left.sort();
        QStringList expected = kept;
        expected.sort();
        QCOMPARE(left, expected);
        QCOMPARE(load(store), 1);
    }

    // The store's file keeps what it was: a link stays a link to the file
    // that is written, a file the user made readable to others stays so, and
    // a new file is the user's alone.
    void saveReplacesTheFileBehindALinkAndKeepsPermissions_data() { addStoreRows(); }
    void saveReplacesTheFileBehindALinkAndKeepsPermissions() {
        QFETCH(QString, store);
        const QString path = dir() + u'/' + store;
        saveOnce(store);
        QCOMPARE(QFileInfo(path).permissions() & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);

        const QFileDevice::Permissions shared = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadUser | QFileDevice::WriteUser |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther;
        const QString elsewhere = dir() + QStringLiteral("/kept/") + store;
        QVERIFY(QDir().mkpath(QFileInfo(elsewhere).absolutePath()));
        QVERIFY(QFile::rename(path, elsewhere));
        QVERIFY(QFile::setPermissions(elsewhere, shared));
        QVERIFY(QFile::link(elsewhere, path));
        saveOnce(store);
        QVERIFY(QFileInfo(path).isSymLink());
        QCOMPARE(load(store), 2);
        QCOMPARE(QFileInfo(elsewhere).permissions(), shared);
        QCOMPARE(QDir(QFileInfo(elsewhere).absolutePath()).entryList(QDir::Files), QStringList{store});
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
