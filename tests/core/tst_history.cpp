/*
 * Tests TranscriptionHistory against a fake platform whose clock and app-support folder are
 * rebuilt for every test in init. The helpers entry and fileOf write stored files by hand, so
 * loading is checked apart from saving. The helpers file and fileArray read back what a save
 * wrote. Most tests change the history, call flush, and then compare the bytes on disk. A second
 * TranscriptionHistory built on the same folder checks that a save comes back unchanged through a
 * load. The stored timestamp counts seconds from the start of 2001 in UTC, as the first test
 * traces.
 */
#include "FakePlatform.h"
#include "StoreFiles.h"
#include "core/TranscriptionHistory.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <ctime>
#include <limits>

namespace {
// Builds a UTC time so that expected timestamps do not depend on the machine's time zone.
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}
// One stored entry; `n` makes the id and the texts distinct.
QByteArray entry(int n, double timestamp = 100) {
    // The id pads n to twelve digits, so entry(7) gets an id ending in 000000000007, rawText "r7"
    // and polishedText "p7 x". Its wordCount of 2 matches the two words of the polished text.
    return QStringLiteral(
               R"({"id":"%1","timestamp":%2,"rawText":"r%3","polishedText":"p%3 x","mode":"clean",)"
               R"("duration":0.5,"wordCount":2})")
        .arg(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')))
        .arg(timestamp)
        .arg(n)
        .toUtf8();
}
// Joins entry(0) to entry(count-1) in that order, so the first element holds r0; fileOf(0) gives
// "[]".
QByteArray fileOf(int count) {
    QByteArray out = "[";
    for (int i = 0; i < count; ++i)
        out += (i ? "," : "") + entry(i);
    return out + "]";
}
} // namespace

class TestHistory : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;

    // The history's own path must match this, as addRecordsTheEntryAndWritesTheLayout checks.
    QString file() const { return fake->locations->appSupportDir() + QStringLiteral("/history.json"); }
    // An unparsable or non-array file yields an empty array here, so a later size check fails
    // instead of crashing.
    QJsonArray fileArray() const { return QJsonDocument::fromJson(StoreFiles::read(file())).array(); }

  private slots:
    // A fresh fake per test keeps files, log and clock from leaking between tests. The pinned wall
    // clock also gives the time in the aside file name that unreadableFileIsKept expects.
    void init() {
        fake = std::make_unique<FakePlatform>();
        fake->clock->setWall(utc(2026, 12, 14, 16, 46, 7));
    }
    void cleanup() { fake.reset(); }

    // The rows show that only the plain space separates words. Runs of spaces and a trailing space
    // add no empty words. A line break, tab or no-break space stays inside a word, so "line
    // one\nline two" counts three.
    void wordCount_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::newRow("two spaces, trailing space") << "two  words " << 2;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("only spaces") << "   " << 0;
        QTest::newRow("line break joins") << "line one\nline two" << 3;
        QTest::newRow("tab joins") << "a\tb c" << 2;
        QTest::newRow("no-break space joins") << QStringLiteral("a\u00a0b") << 1;
    }
    void wordCount() {
        QFETCH(QString, text);
        QFETCH(int, count);
        QCOMPARE(::wordCount(text), count);
    }

    // The clock stands ten seconds into 2001 UTC, so the stored timestamp must be exactly 10.
    void addRecordsTheEntryAndWritesTheLayout() {
        fake->clock->setWall(utc(2001, 1, 1, 0, 0, 10));
        TranscriptionHistory history;
        // Building the history creates the folder but writes no file until something changes.
        QCOMPARE(history.path(), file());
        QVERIFY(QFileInfo(fake->locations->appSupportDir()).isDir());
        QVERIFY(!QFileInfo::exists(file()));
        QSignalSpy spy(&history, &TranscriptionHistory::entriesChanged);

        history.add(QStringLiteral("raw a/b"), QStringLiteral("Grüße  an \"alle\" "), QStringLiteral("clean"),
                    1.25);
        // flush forces the pending save to happen now, so the file can be read straight after.
        history.flush();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(history.totalCount(), 1);
        const TranscriptionEntry e = history.entries().at(0);
        QVERIFY(!e.id.isNull());
        QCOMPARE(e.timestamp, utc(2001, 1, 1, 0, 0, 10));
        QCOMPARE(e.rawText, QStringLiteral("raw a/b"));
        // The count comes from the polished text: "Grüße", "an" and "\"alle\"" make three, and the
        // double and trailing spaces add none.
        QCOMPARE(e.wordCount, 3);

        // The file holds the id in upper case without braces. The comparison pins the whole
        // layout: key order, the slash written as \/, non-ASCII written raw, and the duration as
        // given.
        const QString id = e.id.toString(QUuid::WithoutBraces).toUpper();
        QCOMPARE(
            StoreFiles::read(file()),
            "[{\"id\":\"" + id.toUtf8() +
                "\",\"timestamp\":10,\"rawText\":\"raw a\\/b\",\"polishedText\":\"Grüße  an \\\"alle\\\" \","
                "\"mode\":\"clean\",\"duration\":1.25,\"wordCount\":3}]");
        // The file must be readable by its owner and not by others.
        QVERIFY(QFileInfo(file()).permissions() & QFileDevice::ReadOwner);
        QVERIFY(!(QFileInfo(file()).permissions() & QFileDevice::ReadOther));

        // A millisecond part checks that fractions of a second survive the save.
        fake->clock->setWall(utc(2026, 12, 14, 16, 46, 7, 125));
        history.add(QStringLiteral("r"), QStringLiteral("p"), QStringLiteral("email"), 0.1);
        history.flush();
        QCOMPARE(history.entries().at(0).mode, QStringLiteral("email")); // newest first
        // From 2001 to the pinned day there are 9478 whole days, giving 818899200 s. Adding
        // 16:46:07 (60367 s) and 0.125 s gives 818959567.125.
        QCOMPARE(fileArray().at(0).toObject().value("timestamp").toDouble(), 818959567.125);

        // A second instance on the same folder must give back every field unchanged, in the same
        // newest-first order.
        TranscriptionHistory reloaded;
        QCOMPARE(reloaded.totalCount(), 2);
        for (int i = 0; i < 2; ++i) {
            const TranscriptionEntry& a = history.entries().at(i);
            const TranscriptionEntry& b = reloaded.entries().at(i);
            QCOMPARE(b.id, a.id);
            QCOMPARE(b.timestamp, a.timestamp);
            QCOMPARE(b.rawText, a.rawText);
            QCOMPARE(b.polishedText, a.polishedText);
            QCOMPARE(b.mode, a.mode);
            QCOMPARE(b.duration, a.duration);
            QCOMPARE(b.wordCount, a.wordCount);
        }
    }

    void capAt500_data() {
        QTest::addColumn<int>("stored");
        QTest::newRow("full") << 500;
        QTest::newRow("600 from an earlier file") << 600;
    }
    // Loading keeps every stored entry, even past 500; the cap only applies when the next change
    // is made.
    void capAt500() {
        QFETCH(int, stored);
        StoreFiles::write(file(), fileOf(stored));
        TranscriptionHistory history;
        QCOMPARE(history.totalCount(), stored); // loading never cuts
        QCOMPARE(history.totalWordCount(), 2 * stored);
        QSignalSpy spy(&history, &TranscriptionHistory::entriesChanged);

        history.add(QStringLiteral("r"), QStringLiteral("newest"), QStringLiteral("clean"), 1);
        history.flush();
        QCOMPARE(spy.count(), 2); // the insertion, then the cut
        QCOMPARE(history.totalCount(), 500);
        QCOMPARE(history.entries().first().polishedText, QStringLiteral("newest"));
        // fileOf stores r0 first and the new entry goes in front, so in both rows the kept older
        // entries are r0 to r498. For 600 stored entries, r499 to r599 are dropped.
        QCOMPARE(history.entries().last().rawText, QStringLiteral("r498")); // the oldest ones dropped
        const QJsonArray saved = fileArray();
        QCOMPARE(saved.size(), 500);
        QCOMPARE(saved.first().toObject().value("polishedText").toString(), QStringLiteral("newest"));
        QCOMPARE(saved.last().toObject().value("rawText").toString(), QStringLiteral("r498"));
    }

    void countsAroundLocalMidnight() {
        // Two hours east of UTC: local midnight of 15 December is 22:00 UTC on the 14th.
        const QByteArray oldTz = qgetenv("TZ");
        // The POSIX TZ "XXX-2" means two hours ahead of UTC, and tzset makes the C library use it.
        // The guard restores the previous value at scope exit, including when a QCOMPARE returns
        // early.
        qputenv("TZ", "XXX-2");
        tzset();
        auto restore = qScopeGuard([&] {
            oldTz.isNull() ? qunsetenv("TZ") : qputenv("TZ", oldTz);
            tzset();
        });
        // Each add takes its timestamp from the fake clock at the moment of the call.
        TranscriptionHistory history;
        fake->clock->setWall(utc(2026, 12, 14, 21, 59, 59));
        history.add(QString(), QStringLiteral("before midnight here"), QStringLiteral("clean"), 1);
        fake->clock->setWall(utc(2026, 12, 14, 22, 0, 0));
        history.add(QString(), QStringLiteral("at midnight"), QStringLiteral("clean"), 1);
        fake->clock->setWall(utc(2026, 12, 16, 9, 0, 0));
        history.add(QString(), QStringLiteral("dated later"), QStringLiteral("clean"), 1);

        // Thirty seconds after local midnight, today counts "at midnight" and the later-dated
        // entry (2 + 2 words). It leaves out the 3 words added at 21:59:59 UTC. The total is 3 + 2
        // + 2 = 7.
        fake->clock->setWall(utc(2026, 12, 14, 22, 0, 30));
        QCOMPARE(history.todayWordCount(), 4);
        QCOMPARE(history.totalWordCount(), 7);
        QCOMPARE(history.totalCount(), 3);
        // One second before local midnight, the local day began at 22:00 UTC on the day before, so
        // all three entries count.
        fake->clock->setWall(utc(2026, 12, 14, 21, 59, 59));
        QCOMPARE(history.todayWordCount(), 7);
    }

    // clear writes an empty array rather than deleting the file, and signals once.
    void clearEmptiesTheFile() {
        StoreFiles::write(file(), fileOf(3));
        TranscriptionHistory history;
        QSignalSpy spy(&history, &TranscriptionHistory::entriesChanged);
        history.clear();
        history.flush();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(history.totalCount(), 0);
        QCOMPARE(history.totalWordCount(), 0);
        QCOMPARE(history.todayWordCount(), 0);
        QCOMPARE(StoreFiles::read(file()), QByteArray("[]"));
    }

    void loadsWhatItShould_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QDateTime>("timestamp");
        QTest::addColumn<QString>("raw");
        QTest::newRow("as written") << "[" + entry(1, 10) + "]" << utc(2001, 1, 1, 0, 0, 10) << "r1";
        // A negative fractional timestamp reads as a time just before 2001.
        QTest::newRow("before 2001, with a fraction")
            << "[" + entry(1, -0.5) + "]" << utc(2000, 12, 31, 23, 59, 59, 500) << "r1";
        // Extra keys are ignored, both "\/" and a plain "/" read as a slash, a lower-case id is
        // accepted, and timestamp 0 is the 2001 epoch.
        QTest::newRow("lower-case id, other key order, extra keys, plain slash")
            << QByteArray(R"([{"wordCount":1,"extra":{},"mode":"m","duration":2,"polishedText":"p",)"
                          R"("rawText":"a/b\/c","timestamp":0,"id":"abcdef01-2345-6789-abcd-ef0123456789"}])")
            << utc(2001, 1, 1, 0, 0, 0) << "a/b/c";
    }
    void loadsWhatItShould() {
        QFETCH(QByteArray, bytes);
        QFETCH(QDateTime, timestamp);
        QFETCH(QString, raw);
        StoreFiles::write(file(), bytes);
        TranscriptionHistory history;
        QCOMPARE(history.totalCount(), 1);
        QCOMPARE(history.entries().at(0).timestamp, timestamp);
        QCOMPARE(history.entries().at(0).rawText, raw);
        QVERIFY(!history.entries().at(0).id.isNull());
    }

    // The direct reader of the written layout must value every file exactly as
    // the general JSON reader does, or leave it to that reader.
    void bothReadersAgree_data() {
        QTest::addColumn<QByteArray>("text");   // polishedText as stored, quotes included
        QTest::addColumn<QByteArray>("number"); // duration as stored
        QTest::newRow("escapes") << QByteArray(
                                        "\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\\u00e9\\u20AC\\ud83d\\ude00\"")
                                 << QByteArray("1");
        QTest::newRow("raw UTF-8 of every length")
            << QByteArray("\"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"") << QByteArray("0.5");
        QTest::newRow("NUL escaped") << QByteArray("\"a\\u0000b\"") << QByteArray("2");
        QTest::newRow("lone low surrogate") << QByteArray("\"\\udc00\"") << QByteArray("2");
        QTest::newRow("lone high surrogate") << QByteArray("\"\\ud800x\"") << QByteArray("2");
        QTest::newRow("noncharacter raw") << QByteArray("\"\xef\xbf\xbf\"") << QByteArray("2");
        QTest::newRow("noncharacter escaped") << QByteArray("\"\\ufdd0\"") << QByteArray("2");
        QTest::newRow("invalid byte") << QByteArray("\"a\xff\"") << QByteArray("2");
        QTest::newRow("overlong slash") << QByteArray("\"\xc0\xaf\"") << QByteArray("2");
        QTest::newRow("encoded surrogate") << QByteArray("\"\xed\xa0\x80\"") << QByteArray("2");
        QTest::newRow("truncated sequence") << QByteArray("\"\xe2\x82\"") << QByteArray("2");
        QTest::newRow("raw control character") << QByteArray("\"a\tb\"") << QByteArray("2");
        QTest::newRow("unknown escape") << QByteArray("\"\\x41\"") << QByteArray("2");
        QTest::newRow("minus zero") << QByteArray("\"p\"") << QByteArray("-0");
        QTest::newRow("minus zero with a fraction") << QByteArray("\"p\"") << QByteArray("-0.0");
        QTest::newRow("exponent") << QByteArray("\"p\"") << QByteArray("1.5E+3");
        QTest::newRow("integer beyond 64 bits")
            << QByteArray("\"p\"") << QByteArray("123456789012345678901234");
        QTest::newRow("integer beyond 2^53") << QByteArray("\"p\"") << QByteArray("9007199254740993");
        QTest::newRow("leading zero") << QByteArray("\"p\"") << QByteArray("01");
        QTest::newRow("bare dot") << QByteArray("\"p\"") << QByteArray("1.");
        QTest::newRow("too large") << QByteArray("\"p\"") << QByteArray("1e400");
        QTest::newRow("blank before the value") << QByteArray(" \"p\"") << QByteArray("1");
    }
    // Only polishedText and duration vary; the rest is a fixed valid entry. Both decoders must
    // agree on whether to accept. When they accept, the texts and the encoded bytes must match, so
    // number forms such as -0 or 1.5E+3 must encode the same from both.
    void bothReadersAgree() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, number);
        const QByteArray file =
            R"([{"id":"00000000-0000-4000-8000-000000000001","timestamp":5,"rawText":"r",)"
            R"("polishedText":)" +
            text + R"(,"mode":"clean","duration":)" + number + R"(,"wordCount":1}])";
        const auto direct = TranscriptionHistory::decode(file);
        const auto general = TranscriptionHistory::decodeAnyLayout(file);
        QCOMPARE(direct.has_value(), general.has_value());
        if (!direct) return;
        QCOMPARE(direct->at(0).polishedText, general->at(0).polishedText);
        QCOMPARE(TranscriptionHistory::encode(*direct), TranscriptionHistory::encode(*general));
    }

    // There is no flush: after thirty quick adds, the destructor at the closing brace must still
    // leave all thirty on disk, with "29" first.
    void changesInQuickSuccessionAllReachTheFile() {
        {
            TranscriptionHistory history;
            for (int i = 0; i < 30; ++i)
                history.add(QStringLiteral("r"), QString::number(i), QStringLiteral("clean"), 1);
        } // gone only once written
        const QJsonArray saved = fileArray();
        QCOMPARE(saved.size(), 30);
        QCOMPARE(saved.first().toObject().value("polishedText").toString(), QStringLiteral("29"));
        TranscriptionHistory history;
        // A clear followed at once by an add must be saved in that order, leaving only the new
        // entry.
        history.clear();
        history.add(QStringLiteral("r"), QStringLiteral("after the clear"), QStringLiteral("clean"), 1);
        history.flush();
        QCOMPARE(fileArray().size(), 1);
    }

    // Each "without" row puts a valid entry beside the broken one, so a single bad entry must make
    // the whole file unreadable. A braced id, a fractional wordCount and a null mode are each
    // refused too.
    void unreadableFileIsKept_data() {
        StoreFiles::addUnreadableRows(fileOf(2), entry(0));
        const QByteArray good = entry(1);
        auto without = [&](const char* key) {
            QJsonObject o = QJsonDocument::fromJson(good).object();
            o.remove(QLatin1String(key));
            return "[" + good + "," + QJsonDocument(o).toJson(QJsonDocument::Compact) + "]";
        };
        auto with = [&](const char* key, const QJsonValue& v) {
            QJsonObject o = QJsonDocument::fromJson(good).object();
            o.insert(QLatin1String(key), v);
            return "[" + QJsonDocument(o).toJson(QJsonDocument::Compact) + "]";
        };
        QTest::newRow("no wordCount") << without("wordCount");
        QTest::newRow("no id") << without("id");
        QTest::newRow("no timestamp") << without("timestamp");
        QTest::newRow("no rawText") << without("rawText");
        QTest::newRow("no duration") << without("duration");
        QTest::newRow("fractional wordCount") << with("wordCount", 2.5);
        QTest::newRow("wordCount as string") << with("wordCount", "2");
        QTest::newRow("timestamp as string") << with("timestamp", "2026-12-14T16:46:07Z");
        QTest::newRow("timestamp out of range") << with("timestamp", 1e300);
        QTest::newRow("mode null") << with("mode", QJsonValue::Null);
        QTest::newRow("id not a UUID") << with("id", "not-a-uuid");
        QTest::newRow("id with braces") << with("id", "{00000000-0000-4000-8000-000000000001}");
        QTest::newRow("id with a bad digit") << with("id", "00000000-0000-4000-8000-00000000000g");
    }
    // Loading an unreadable file empties the history but leaves the file in place. The first save
    // moves it aside under a name carrying the pinned clock's date and time, then writes the new
    // file.
    void unreadableFileIsKept() {
        QFETCH(QByteArray, bytes);
        StoreFiles::write(file(), bytes);
        TranscriptionHistory history;
        QCOMPARE(history.totalCount(), 0);
        QCOMPARE(StoreFiles::read(file()), bytes); // loading touches nothing

        history.add(QStringLiteral("r"), QStringLiteral("p"), QStringLiteral("clean"), 1);
        history.flush();
        const QString aside = QStringLiteral("history.json.unreadable-20261214-164607");
        QCOMPARE(StoreFiles::asideFiles(file()), QStringList{aside});
        QVERIFY(StoreFiles::read(fake->locations->appSupportDir() + u'/' + aside) == bytes);
        QCOMPARE(fileArray().size(), 1);
        QVERIFY(fake->readLog().contains(QStringLiteral("aside to")));

        history.clear(); // its own file now: replaced, not moved
        history.flush();
        QCOMPARE(StoreFiles::asideFiles(file()).size(), 1);
        QCOMPARE(StoreFiles::read(file()), QByteArray("[]"));
    }

    // The clock never moves here, so all three aside moves fall in the same second. Each must
    // still get its own name and keep its own bytes. With no flush, the save is left to the
    // destructor at the end of each round.
    void asideNamesNeverCollide() {
        for (int round = 0; round < 3; ++round) {
            StoreFiles::write(file(), "broken " + QByteArray::number(round));
            TranscriptionHistory history;
            history.clear();
        }
        const QStringList aside = StoreFiles::asideFiles(file());
        QCOMPARE(aside.size(), 3);
        QStringList contents;
        for (const QString& name : aside)
            contents << QString::fromUtf8(StoreFiles::read(fake->locations->appSupportDir() + u'/' + name));
        contents.sort();
        QCOMPARE(contents, (QStringList{"broken 0", "broken 1", "broken 2"}));
    }

    // Entry 1's polished text becomes 25 Mi 'a' characters plus " b", which is why the size is
    // big.size() + 2. Such a file must load, and saving must treat it as the history's own file,
    // leaving no aside copy.
    void fiftyMegabyteHistoryLoads() {
        const QString big(25 * 1024 * 1024, u'a');
        const QByteArray bytes =
            "[" + entry(1).replace("\"p1 x\"", "\"" + big.toUtf8() + " b\"") + "," + entry(2) + "]";
        QVERIFY(bytes.size() > 25 * 1024 * 1024);
        StoreFiles::write(file(), bytes);
        TranscriptionHistory history;
        QCOMPARE(history.totalCount(), 2);
        QCOMPARE(history.entries().at(0).polishedText.size(), big.size() + 2);
        history.add(QStringLiteral("r"), QStringLiteral("p"), QStringLiteral("clean"), 1);
        history.flush();
        QCOMPARE(fileArray().size(), 3);
        QVERIFY(StoreFiles::asideFiles(file()).isEmpty());
    }

    void failedSaveKeepsTheEntryInMemory() {
        TranscriptionHistory history;
        // The folder turns into a plain file: every save fails from now on.
        QVERIFY(QDir(fake->locations->appSupportDir()).removeRecursively());
        StoreFiles::write(fake->locations->appSupportDir(), "not a folder");
        history.add(QStringLiteral("r"), QStringLiteral("kept"), QStringLiteral("clean"), 1);
        // The save fails, yet the entry stays in memory and the plain file in place of the folder
        // is left as written.
        history.flush();
        QCOMPARE(history.totalCount(), 1);
        QCOMPARE(history.entries().at(0).polishedText, QStringLiteral("kept"));
        QCOMPARE(StoreFiles::read(fake->locations->appSupportDir()), QByteArray("not a folder"));
    }

    // NaN has no JSON form, so the save writes 0 in its place, keeps the other entry, and the file
    // still loads. Entry "b" is the newest, so it is at(0).
    void durationThatJsonCannotHoldStillSaves() {
        TranscriptionHistory history;
        history.add(QStringLiteral("r"), QStringLiteral("a"), QStringLiteral("clean"), 1);
        history.add(QStringLiteral("r"), QStringLiteral("b"), QStringLiteral("clean"),
                    std::numeric_limits<double>::quiet_NaN());
        history.flush();
        const QJsonArray saved = fileArray();
        QCOMPARE(saved.size(), 2);
        QCOMPARE(saved.at(0).toObject().value("duration").toDouble(), 0.0);
        TranscriptionHistory reloaded;
        QCOMPARE(reloaded.totalCount(), 2);
    }
};

// The test needs only an event loop and signals, so it runs without a GUI application.
QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"
