/*
 * Tests the history window, which lists stored transcriptions newest first. Each row shows a
 * relative time, word count, duration and mode; a header shows totals, and a clear button empties
 * the list. TranscriptionHistory::add stamps each entry with the fake platform's wall clock, so
 * addAt() moves that clock first, and tests that need "now" afterwards reset it to t0 before
 * building the view. The static helpers relativeTime, metaTexts and clampedLines are checked with
 * fixed inputs. The widget is checked through accessors for rows, drawn lines, button rects and
 * the refresh interval, and each test gets a fresh fake platform and history file.
 */
#include "FakePlatform.h"
#include "WidgetGrabs.h"
#include "core/TranscriptionHistory.h"
#include "menubar/HistoryView.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

namespace {
// Fixed "now" shared by all tests; relative times and today's counts are measured against it.
const QDateTime t0 = QDateTime(QDate(2026, 3, 10), QTime(14, 30), Qt::LocalTime);

// Builds an entry in memory, without the history store, so metaTexts can be fed any word count,
// duration and mode; each call gets a fresh random id.
TranscriptionEntry entry(int words, double duration, const QString& mode, const QDateTime& when) {
    TranscriptionEntry e;
    e.id = QUuid::createUuid();
    e.timestamp = when;
    e.wordCount = words;
    e.duration = duration;
    e.mode = mode;
    return e;
}
} // namespace

class TestHistoryView : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;
    std::unique_ptr<TranscriptionHistory> history;

    // Leaves the wall clock at `when`, and later reads of "now" see that time unless the test
    // resets the clock.
    void addAt(const QDateTime& when, const QString& polished, const QString& mode = QStringLiteral("clean"),
               double duration = 1.0, const QString& raw = QStringLiteral("raw words")) {
        fake->clock->setWall(when);
        history->add(raw, polished, mode, duration);
    }

  private slots:
    // A new fake platform per test gives each test an empty history file under its own location
    // root.
    void init() {
        fake = std::make_unique<FakePlatform>();
        fake->clock->setWall(t0);
        history =
            std::make_unique<TranscriptionHistory>(fake->locations->root() + QStringLiteral("/history.json"));
    }
    void cleanup() {
        history.reset();
        fake.reset();
    }

    void relativeTime_data() {
        QTest::addColumn<int>("secondsAgo");
        QTest::addColumn<QString>("text");
        // Units are floored: 125 s is 2 min, 3599 s is still 59 min, 15 days is 2 wk, 65 days is 2
        // mo and 400 days is 1 yr. A timestamp 30 s in the future, produced by the negative
        // offset, shows as 0 sec rather than a negative value.
        QTest::newRow("now") << 0 << "0 sec ago";
        QTest::newRow("45 s") << 45 << "45 sec ago";
        QTest::newRow("two minutes") << 125 << "2 min ago";
        QTest::newRow("59 min") << 3599 << "59 min ago";
        QTest::newRow("one hour") << 3600 << "1 hr ago";
        QTest::newRow("one day") << 86400 << "1 day ago";
        QTest::newRow("three days") << 3 * 86400 + 5 << "3 days ago";
        QTest::newRow("two weeks") << 15 * 86400 << "2 wk ago";
        QTest::newRow("two months") << 65 * 86400 << "2 mo ago";
        QTest::newRow("a year") << 400 * 86400 << "1 yr ago";
        QTest::newRow("clock moved back") << -30 << "0 sec ago";
    }
    void relativeTime() {
        QFETCH(int, secondsAgo);
        QFETCH(QString, text);
        QCOMPARE(HistoryView::relativeTime(t0.addSecs(-secondsAgo), t0), text);
    }

    void metaLine_data() {
        QTest::addColumn<int>("words");
        QTest::addColumn<double>("duration");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("texts");
        // Durations show one decimal, so 3.26 s reads 3.3s and 12.04 s reads 12.0s. The mode id is
        // shown exactly as stored.
        QTest::newRow("email, two minutes ago")
            << 42 << 3.26 << "email" << QStringList{"2 min ago", "·", "42w", "·", "3.3s", "·", "email"};
        QTest::newRow("zero") << 0 << 0.0 << "raw"
                              << QStringList{"2 min ago", "·", "0w", "·", "0.0s", "·", "raw"};
        QTest::newRow("custom id verbatim")
            << 1 << 12.04 << "standup_1234"
            << QStringList{"2 min ago", "·", "1w", "·", "12.0s", "·", "standup_1234"};
    }
    void metaLine() {
        QFETCH(int, words);
        QFETCH(double, duration);
        QFETCH(QString, mode);
        QFETCH(QStringList, texts);
        QCOMPARE(HistoryView::metaTexts(entry(words, duration, mode, t0.addSecs(-120)), t0), texts);
    }

    void emptyHistory() {
        HistoryView v(*history);
        // The view has a fixed 500 x 400 size. With no entries, the clear button is disabled and
        // the empty-state labels are the visible ones.
        QCOMPARE(v.size(), QSize(500, 400));
        QCOMPARE(v.headerTexts(), (QStringList{"0 words today", "0 total", "0 transcriptions"}));
        QVERIFY(v.showsEmptyState());
        QVERIFY(!v.clearButton()->isEnabled());
        QCOMPARE(v.clearButton()->text(), QStringLiteral("Clear History"));
        QStringList texts;
        // Only labels that are visible within the view and have text are collected, so hidden row
        // labels and empty labels don't affect the check.
        for (QLabel* l : v.findChildren<QLabel*>())
            if (l->isVisibleTo(&v) && !l->text().isEmpty()) texts << l->text();
        QVERIFY(texts.contains(QStringLiteral("No transcriptions yet")));
        QVERIFY(texts.contains(QStringLiteral("Hold your hotkey and speak to get started")));
        v.show();
        WidgetGrabs::save(&v, QStringLiteral("history-empty"), v.palette().color(QPalette::Window));
    }

    void countsAndRows() {
        // One 4-word entry a day ago and one 12-word entry two minutes ago give 12 words today, 16
        // total and 2 transcriptions.
        addAt(t0.addDays(-1), QStringLiteral("yesterday had four words"), QStringLiteral("raw"), 2.0);
        addAt(t0.addSecs(-120),
              QStringLiteral("one two three four five six seven eight nine ten eleven twelve"),
              QStringLiteral("email"), 3.26);
        // addAt left the clock two minutes back, so "now" returns to t0 and the newest row reads
        // "2 min ago".
        fake->clock->setWall(t0);
        HistoryView v(*history);
        QCOMPARE(v.headerTexts(), (QStringList{"12 words today", "16 total", "2 transcriptions"}));
        QVERIFY(!v.showsEmptyState());
        QCOMPARE(v.rowCount(), 2);
        QVERIFY(v.clearButton()->isEnabled());
        // Newest first, with its meta line.
        QCOMPARE(v.metaTextsAt(0), (QStringList{"2 min ago", "·", "12w", "·", "3.3s", "·", "email"}));
        QCOMPARE(v.metaTextsAt(1).value(0), QStringLiteral("1 day ago"));
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        QCOMPARE(v.shownLines(1), QStringList{"yesterday had four words"});
        // Times move on while shown: a half-minute beat for entries older than a minute.
        QCOMPARE(v.timeRefreshIntervalMs(), 30000);
        fake->clock->setWall(t0.addSecs(240));
        v.refreshTimes();
        QCOMPARE(v.metaTextsAt(0).value(0), QStringLiteral("6 min ago"));
        // Seconds count while the newest entry is under a minute old.
        addAt(t0.addSecs(240), QStringLiteral("fresh"));
        // The entry was added at the clock's current time, so the newest entry is 0 s old and the
        // beat drops to one second without any call on the view.
        QCOMPARE(v.timeRefreshIntervalMs(), 1000);
        v.hide();
        QCOMPARE(v.timeRefreshIntervalMs(), 0);
    }

    void oneEntryToday() {
        addAt(t0.addSecs(-5),
              QStringLiteral("one two three four five six seven eight nine ten eleven twelve"));
        HistoryView v(*history);
        QCOMPARE(v.headerTexts(), (QStringList{"12 words today", "12 total", "1 transcriptions"}));
    }

    void longTextShowsThreeLines() {
        const QString longText = QStringLiteral("word ").repeated(200).trimmed();
        QFont f;
        f.setPixelSize(13);
        // 200 words at 13 px cannot fit in three 300 px lines, so the third line ends in an
        // ellipsis and still fits the width. Short text comes back as one unchanged line.
        const QStringList lines = HistoryView::clampedLines(longText, f, 300);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[2].endsWith(QStringLiteral("…")));
        QVERIFY(QFontMetrics(f).horizontalAdvance(lines[2]) <= 300);
        QCOMPARE(HistoryView::clampedLines(QStringLiteral("short"), f, 300), QStringList{"short"});
        // Explicit newlines also count as lines: "a" to "e" gives "a", "b", then "c" cut with an
        // ellipsis because more lines follow.
        const QStringList broken = HistoryView::clampedLines(QStringLiteral("a\nb\nc\nd\ne"), f, 300);
        QCOMPARE(broken.size(), 3);
        QCOMPARE(broken.mid(0, 2), (QStringList{"a", "b"}));
        QVERIFY(broken[2].startsWith(QLatin1Char('c')) && broken[2].endsWith(QStringLiteral("…")));
    }

    void copyPutsThePolishedTextOnly() {
        const QString longText = QStringLiteral("polished ").repeated(100).trimmed();
        // Both entries share t0 and the one added last becomes row 0, so the long entry is row 1.
        // Its raw text differs from the polished text, so the copy check can tell the two apart.
        addAt(t0, longText, QStringLiteral("clean"), 1.0, QStringLiteral("raw transcript never shown"));
        addAt(t0, QStringLiteral("newest"), QStringLiteral("clean"), 1.0);
        // The clipboard is seeded first, so a click that copied nothing would fail the comparison.
        QGuiApplication::clipboard()->setText(QStringLiteral("what was there before"));
        HistoryView v(*history);
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        // The long entry shows three lines, the last one cut.
        const QStringList lines = v.shownLines(1);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[2].endsWith(QStringLiteral("…")));

        QWidget* viewport = v.list()->viewport();
        const QRect button = v.copyButtonRect(1);
        QVERIFY(viewport->rect().contains(button));
        // The tooltip is raised by sending a ToolTip help event to the viewport at the button's
        // centre. QTRY_COMPARE polls because the tooltip can appear only after event processing.
        QHelpEvent tip(QEvent::ToolTip, button.center(), viewport->mapToGlobal(button.center()));
        QCoreApplication::sendEvent(viewport, &tip);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("Copy to clipboard"));

        QTest::mouseClick(viewport, Qt::LeftButton, {}, button.center());
        QCOMPARE(QGuiApplication::clipboard()->text(), longText);
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        // Only the plain-text format is placed on the clipboard, with no rich-text copy alongside
        // it.
        QCOMPARE(data->formats(), QStringList{"text/plain"});
        // A click on the text itself copies nothing.
        QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
        // x = 20 at the button's height lands on the row's text, left of the copy button.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(20, button.center().y()));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
        WidgetGrabs::save(&v, QStringLiteral("history-long-entry"), v.palette().color(QPalette::Window));
    }

    void clearEmptiesAndDisables() {
        addAt(t0.addSecs(-10), QStringLiteral("first entry"));
        addAt(t0.addSecs(-5), QStringLiteral("second entry here"), QStringLiteral("coding"), 4.55);
        fake->clock->setWall(t0);
        HistoryView v(*history);
        v.show();
        WidgetGrabs::save(&v, QStringLiteral("history-two-entries"), v.palette().color(QPalette::Window));
        v.clearButton()->click();
        // Clearing empties the underlying store, not just the view, and the header falls back to
        // zeros.
        QCOMPARE(history->totalCount(), 0);
        QVERIFY(v.showsEmptyState());
        QCOMPARE(v.rowCount(), 0);
        QVERIFY(!v.clearButton()->isEnabled());
        QCOMPARE(v.headerTexts(), (QStringList{"0 words today", "0 total", "0 transcriptions"}));
    }

    void newEntryAppearsOnTop() {
        addAt(t0.addSecs(-60), QStringLiteral("older"));
        HistoryView v(*history);
        v.show();
        // Adding to the history while the view is shown updates the view with no refresh call: the
        // new entry goes on top and the header count becomes 2.
        addAt(t0, QStringLiteral("newer"));
        QCOMPARE(v.rowCount(), 2);
        QCOMPARE(v.shownLines(0), QStringList{"newer"});
        QCOMPARE(v.shownLines(1), QStringList{"older"});
        QCOMPARE(v.headerTexts().value(2), QStringLiteral("2 transcriptions"));
    }

    void fullHistoryStaysResponsive() {
        // Fills the store to its maximum by calling add() directly, all at t0. Each entry has 40
        // words, so every row is long enough to be clamped.
        for (int i = 0; i < TranscriptionHistory::maxEntries; ++i)
            history->add(QStringLiteral("raw"), QStringLiteral("word ").repeated(40), QStringLiteral("clean"),
                         2.0);
        HistoryView v(*history);
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        addAt(t0, QStringLiteral("one more"));
        // One add past a full history still leaves 500 rows, with the new entry first.
        QCOMPARE(v.rowCount(), 500);
        QCOMPARE(v.shownLines(0), QStringList{"one more"});
        // One painter draws every row: no widget per entry.
        QVERIFY(v.findChildren<QWidget*>().size() < 40);
        QCOMPARE(v.shownLines(499).size(), 3);
    }
};

QTEST_MAIN(TestHistoryView)
#include "tst_historyview.moc"
