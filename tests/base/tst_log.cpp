/*
 * Tests Log::write, Log::path and Log::excerpt against a FakePlatform that init rebuilds and
 * cleanup drops, so each slot starts with a fixed wall clock and no log folder. Each line is
 * checked byte for byte: a bracketed UTC timestamp to the second, then the message, then a line
 * feed. In the message, line breaks, control characters and invisible format characters are
 * escaped. Other slots cover appending to an existing file, concurrent writers, and a location
 * where the folder cannot be made.
 */
#include "FakePlatform.h"
#include "StoreFiles.h"
#include "base/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTimeZone>

#include <thread>
#include <vector>

class TestLog : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;

    // The file that Log::path must name and Log::write must append to.
    QString logFile() const { return fake->locations->appSupportDir() + QStringLiteral("/debug.log"); }

  private slots:
    void init() {
        fake = std::make_unique<FakePlatform>();
        // A fixed wall time makes every timestamp predictable.
        fake->clock->setWall(QDateTime(QDate(2026, 12, 14), QTime(16, 46, 7), Qt::UTC));
    }
    void cleanup() { fake.reset(); }

    void firstWriteCreatesFolderAndFile() {
        QVERIFY(!QFileInfo::exists(fake->locations->appSupportDir()));
        Log::write(QStringLiteral("x"));
        QCOMPARE(Log::path(), logFile());
        QVERIFY(QFileInfo(fake->locations->appSupportDir()).isDir());
        QCOMPARE(fake->readLog(), QStringLiteral("[2026-12-14T16:46:07Z] x\n"));
    }

    void lineFormat_data() {
        QTest::addColumn<QDateTime>("wall");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("line");
        // The 999 ms show that the fraction is dropped, not rounded: 07.999 prints as 07.
        const QDateTime t(QDate(2026, 12, 14), QTime(16, 46, 7, 999), Qt::UTC);
        QTest::newRow("to the second, no fraction") << t << "x"
                                                    << "[2026-12-14T16:46:07Z] x\n";
        // At +3600 s, 17:46:07 local time is 16:46:07 UTC.
        QTest::newRow("other zone printed as UTC")
            << QDateTime(QDate(2026, 12, 14), QTime(17, 46, 7), QTimeZone(3600)) << "x"
            << "[2026-12-14T16:46:07Z] x\n";
        // A value with a line break (a path from a link) cannot forge a line of its own.
        QTest::newRow("line break escaped, one line")
            << t << "URL received: /a%0A\n[2026-12-14T00:00:00Z] Ready!"
            << "[2026-12-14T16:46:07Z] URL received: /a%0A\\n[2026-12-14T00:00:00Z] Ready!\n";
        QTest::newRow("carriage return escaped") << t << "a\r\nb"
                                                 << "[2026-12-14T16:46:07Z] a\\r\\nb\n";
        // Doubling backslashes keeps a literal backslash-n in a message distinct from an escaped
        // line break.
        QTest::newRow("backslash doubled") << t << "C:\\n"
                                           << "[2026-12-14T16:46:07Z] C:\\\\n\n";
        QTest::newRow("Unicode line separator escaped")
            << t << QStringLiteral("a\u2028b") << "[2026-12-14T16:46:07Z] a\\u2028b\n";
        QTest::newRow("paragraph separator and next line escaped")
            << t << QStringLiteral("a\u2029b\u0085c") << "[2026-12-14T16:46:07Z] a\\u2029b\\u0085c\n";
        // A link's %00 decodes to a NUL: the file stays text that grep reads.
        QTest::newRow("NUL escaped") << t << QString::fromUtf16(u"a\0b", 3)
                                     << "[2026-12-14T16:46:07Z] a\\u0000b\n";
        QTest::newRow("other C0 controls escaped")
            << t << QStringLiteral("\x01 tab\t esc\x1b[31m bell\a \x1f")
            << "[2026-12-14T16:46:07Z] \\u0001 tab\\u0009 esc\\u001b[31m bell\\u0007 \\u001f\n";
        QTest::newRow("DEL and C1 controls escaped")
            << t << QStringLiteral("\u007f \u0080 \u009b \u009f")
            << "[2026-12-14T16:46:07Z] \\u007f \\u0080 \\u009b \\u009f\n";
        // Invisible format characters: a U+202E shows what follows reversed in a
        // terminal, a zero-width one hides in a path.
        QTest::newRow("bidi controls escaped")
            << t
            << QStringLiteral(
                   "/tmp/\u202Efdp.exe \u202A\u202B\u202C\u202D \u2066\u2067\u2068\u2069 \u200E\u200F\u061C")
            << "[2026-12-14T16:46:07Z] /tmp/\\u202efdp.exe \\u202a\\u202b\\u202c\\u202d "
               "\\u2066\\u2067\\u2068\\u2069 \\u200e\\u200f\\u061c\n";
        QTest::newRow("zero-width characters escaped")
            << t << QStringLiteral("a\u200Bb\u200Cc\u200Dd\u2060e\uFEFFf\u00ADg")
            << "[2026-12-14T16:46:07Z] a\\u200bb\\u200cc\\u200dd\\u2060e\\ufefff\\u00adg\n";
        // A character above U+FFFF is written as a backslash, an upper-case U and eight hex
        // digits, not as two surrogate escapes.
        QTest::newRow("format character past U+FFFF escaped whole")
            << t << QStringLiteral("a\U000E0001b\U0001D173c")
            << "[2026-12-14T16:46:07Z] a\\U000e0001b\\U0001d173c\n";
        // Space, tilde, U+00A0 and U+00FF are printable and stay as they are.
        QTest::newRow("printable neighbours stay")
            << t << QStringLiteral(" ~\u00a0\u00ff")
            << QStringLiteral("[2026-12-14T16:46:07Z]  ~\u00a0\u00ff\n");
        QTest::newRow("empty message") << t << ""
                                       << "[2026-12-14T16:46:07Z] \n";
        QTest::newRow("UTF-8") << t << QStringLiteral("Grüße 🎙")
                               << QStringLiteral("[2026-12-14T16:46:07Z] Grüße 🎙\n");
    }
    void lineFormat() {
        QFETCH(QDateTime, wall);
        QFETCH(QString, message);
        QFETCH(QString, line);
        fake->clock->setWall(wall);
        Log::write(message);
        // The raw file bytes are compared with the expected line encoded as UTF-8.
        QCOMPARE(StoreFiles::read(logFile()), line.toUtf8());
    }

    void excerpt_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("logged");
        QTest::newRow("short stays") << "x://y"
                                     << "x://y";
        QTest::newRow("at the limit stays") << QString(8, u'a') << QString(8, u'a');
        QTest::newRow("longer is cut and marked")
            << QString(9, u'a') << QStringLiteral("aaaaaaaa… (9 characters in all)");
        // An emoji is two UTF-16 units; the cut never splits one.
        QTest::newRow("no half character")
            << QStringLiteral("aaaaaaa🎙b") << QStringLiteral("aaaaaaa… (10 characters in all)");
    }
    // With a limit of 8, "aaaaaaa🎙b" is 10 UTF-16 units. Cutting at 8 would split the emoji, so
    // the cut falls after the 7 a's, and the count reports 10.
    void excerpt() {
        QFETCH(QString, value);
        QFETCH(QString, logged);
        QCOMPARE(Log::excerpt(value, 8), logged);
    }

    void appendsToAnExistingFile() {
        StoreFiles::write(logFile(), "earlier\n");
        Log::write(QStringLiteral("one"));
        Log::write(QStringLiteral("two"));
        QCOMPARE(fake->readLog(),
                 QStringLiteral("earlier\n[2026-12-14T16:46:07Z] one\n[2026-12-14T16:46:07Z] two\n"));
    }

    // Eight threads writing 1000 lines each must leave 8000 lines that each match the shape, and
    // 8000 distinct thread/line pairs, so no line is lost, duplicated or mixed with another.
    void concurrentWritesLeaveWholeLines() {
        constexpr int threads = 8, perThread = 1000;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([t] {
                for (int i = 0; i < perThread; ++i)
                    Log::write(QStringLiteral("thread %1 line %2 ").arg(t).arg(i) + QString(40, u'.'));
            });
        for (auto& w : workers)
            w.join();

        QStringList lines = fake->readLog().split(u'\n');
        // Splitting on line feeds leaves an empty last element only when the file ends with one.
        QCOMPARE(lines.takeLast(), QString()); // the file ends with a line feed
        QCOMPARE(lines.size(), threads * perThread);
        static const QRegularExpression shape(
            QStringLiteral("^\\[2026-12-14T16:46:07Z\\] thread (\\d) line (\\d+) \\.{40}$"));
        QSet<QString> seen;
        for (const QString& l : lines) {
            const auto m = shape.match(l);
            QVERIFY2(m.hasMatch(), qPrintable(l));
            seen.insert(m.captured(1) + u'/' + m.captured(2));
        }
        QCOMPARE(seen.size(), threads * perThread);
    }

    // A plain file sits where the folder should be: writing must not fail loudly, must leave that
    // file's contents unchanged, and must create no log.
    void unwritableLocationLosesTheLineQuietly() {
        // The folder's place is taken by a plain file: neither folder nor log can be made.
        StoreFiles::write(fake->locations->appSupportDir(), "not a folder");
        Log::write(QStringLiteral("lost"));
        QCOMPARE(StoreFiles::read(fake->locations->appSupportDir()), QByteArray("not a folder"));
        QVERIFY(!QFileInfo::exists(logFile()));
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
