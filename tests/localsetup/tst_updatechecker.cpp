/*
 * Tests UpdateChecker against a local HTTP server that serves as the update feed, with
 * FakePlatform supplying a settable wall clock, a message log and a record of opened URLs. init
 * points Endpoints at that server and sets a home page, keeping the previous Endpoints so cleanup
 * can restore them. The time of the last check lives in QSettings under "lastUpdateCheck" as
 * seconds, and the helpers read and write it directly. The tests cover version comparison, the
 * once-a-day gate in checkForUpdate, when the stamp is written, how performCheck handles each kind
 * of reply and which address openDownloadPage opens. Every check is run to its end through runTask
 * and must report ok, even when the feed fails.
 */
#include "FakePlatform.h"
#include "LocalHttpServer.h"
#include "TaskRunner.h"
#include "core/AppSettings.h"
#include "localsetup/UpdateChecker.h"
#include "platform/Endpoints.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTcpServer>
#include <QTest>

namespace {
// The same instant in both forms: the fake clock is set to kNow, and stored stamps are compared
// with kNowSeconds as a double.
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1750000000, Qt::UTC);
const double kNowSeconds = 1750000000;
} // namespace

class TestUpdateChecker : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;
    std::unique_ptr<LocalHttpServer> feed;
    Endpoints savedEndpoints;

    // The checker writes its stamp under this key, as the gate rows show by reading it back.
    static QVariant stamp() {
        return QSettings(QStringLiteral("Brindlewave"), QStringLiteral("Brindlewave"))
            .value("lastUpdateCheck");
    }
    static void setStamp(double value) {
        QSettings(QStringLiteral("Brindlewave"), QStringLiteral("Brindlewave"))
            .setValue("lastUpdateCheck", value);
    }

  private slots:
    void init() {
        savedEndpoints = Endpoints::get();
        // A new FakePlatform for each test gives each one an empty log and nothing opened yet.
        fake = std::make_unique<FakePlatform>();
        fake->clock->setWall(kNow);
        feed = std::make_unique<LocalHttpServer>();
        // The feed is /latest.json on the local server, which the gate test checks in the request
        // path.
        Endpoints::get().updateFeed = feed->url() + QStringLiteral("/latest.json");
        Endpoints::get().homePage = QStringLiteral("https://brindlewave.example/");
    }
    void cleanup() {
        feed.reset();
        fake.reset();
        Endpoints::get() = savedEndpoints;
    }

    // Before any check nothing is available, and the latest version and download address are
    // empty.
    void runsTheAppsVersion() {
        UpdateChecker checker;
        QCOMPARE(checker.currentVersion(), AppSettings::currentVersion());
        QCOMPARE(checker.updateURL(), feed->url() + QStringLiteral("/latest.json"));
        QVERIFY(!checker.updateAvailable());
        QCOMPARE(checker.latestVersion(), QString());
        QCOMPARE(checker.downloadURL(), QString());
    }

    void isNewer_data() {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<bool>("newer");
        for (const char* v : {"2.0.1", "2.1", "3", "10.0.0", "2.0.0.1"})
            QTest::addRow("%s is newer", v) << QString::fromLatin1(v) << "2.0.0" << true;
        for (const char* v : {"2.0", "2.0.0", "2.0.0.0", "2.0.0-beta", "", "v2.1.0", "1.9.99"})
            QTest::addRow("'%s' is not", v) << QString::fromLatin1(v) << "2.0.0" << false;
        QTest::newRow("empty pieces are dropped") << "2..1"
                                                  << "2.0.0" << true;
        QTest::newRow("leading and trailing dots") << ".2.0.1."
                                                   << "2.0.0" << true;
        QTest::newRow("-1 alone") << "-1"
                                  << "0" << false;
        QTest::newRow("+1 alone") << "+1"
                                  << "0.9" << true;
        QTest::newRow("a signed piece: +1") << "2.0.+1"
                                            << "2.0.0" << true;
        QTest::newRow("a signed piece: -1") << "2.0.-1"
                                            << "2.0.0" << false;
        // The missing fourth piece of "2.0.0" counts as 0, which is above -1.
        QTest::newRow("below a missing piece") << "2.0.0"
                                               << "2.0.0.-1" << true;
        QTest::newRow("two signs") << "2.0.+-1"
                                   << "2.0.0" << false;
        QTest::newRow("a sign alone") << "2.0.+"
                                      << "2.0.0" << false;
        QTest::newRow("a blank inside") << "2.0. 1"
                                        << "2.0.0" << false;
        QTest::newRow("largest 64-bit piece") << "2.0.9223372036854775807"
                                              << "2.0.9223372036854775806" << true;
        QTest::newRow("smallest 64-bit piece") << "2.0.-9223372036854775808"
                                               << "2.0.0" << false;
        // Dropped, so the next piece moves up: 2.1 against 2.0.5.
        QTest::newRow("a piece beyond 64 bits") << "2.9223372036854775808.1"
                                                << "2.0.5" << true;
        QTest::newRow("a piece far beyond 64 bits") << "2.0.99999999999999999999999"
                                                    << "2.0.0" << false;
        QTest::newRow("non-ASCII digits") << QString::fromUtf8("2.0.\u0663") << "2.0.0" << false;
        // Compared as text, "2.10" would sort before "2.9"; as numbers, 10 beats 9.
        QTest::newRow("numbers, not text") << "2.10"
                                           << "2.9" << true;
    }
    void isNewer() {
        QFETCH(QString, candidate);
        QFETCH(QString, reference);
        QFETCH(bool, newer);
        QCOMPARE(UpdateChecker::isNewer(candidate, reference), newer);
    }

    // The once-a-day gate on "lastUpdateCheck".
    void gate_data() {
        // Elapsed time is now minus the stamp: 86400 s runs and 86399 s skips, so a full day is
        // enough. A stamp an hour in the future gives a negative elapsed time and also skips, and
        // an absent stamp runs.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("runs");
        QTest::newRow("never checked") << QVariant() << true;
        QTest::newRow("exactly a day ago") << QVariant(kNowSeconds - 86400) << true;
        QTest::newRow("a second less than a day") << QVariant(kNowSeconds - 86399) << false;
        QTest::newRow("in the future (clock set back)") << QVariant(kNowSeconds + 3600) << false;
        QTest::newRow("long ago") << QVariant(0.0) << true;
    }
    void gate() {
        QFETCH(QVariant, stored);
        QFETCH(bool, runs);
        // The "never checked" row leaves the setting unwritten.
        if (stored.isValid()) setStamp(stored.toDouble());
        // A reply is queued even for rows that skip, so the request count of 0 is what proves no
        // request was sent.
        feed->enqueue(
            LocalHttpResponse::json(200, "{\"version\":\"2.0.0\",\"downloadURL\":\"https://x.example/\"}"));
        UpdateChecker checker;
        QVERIFY(runTask(checker.checkForUpdate()).ok());
        QCOMPARE(feed->requests().size(), runs ? 1 : 0);
        QCOMPARE(fake->logMessages(),
                 QStringList{runs ? QStringLiteral("Up to date: 2.0.0")
                                  : QStringLiteral("Update check: skipped (checked recently)")});
        // A skipped check leaves the stored stamp as it was, while a run replaces it with the
        // current time.
        QCOMPARE(stamp().toDouble(), runs ? kNowSeconds : stored.toDouble());
        if (runs) {
            QCOMPARE(feed->requests().first().method, QByteArray("GET"));
            QCOMPARE(feed->requests().first().path, QByteArray("/latest.json"));
        }
    }

    // The stored time is the start of the check, not its end.
    void stampIsTheTimeOfTheCall() {
        // The clock jumps 500 s ahead once the server has the request, which is partway through
        // the check, yet the stamp must still equal kNow.
        connect(feed.get(), &LocalHttpServer::requestReceived, this,
                [this] { fake->clock->setWall(kNow.addSecs(500)); });
        feed->enqueue(LocalHttpResponse::json(200, R"({"version":"2.0.0","downloadURL":""})"));
        UpdateChecker checker;
        QVERIFY(runTask(checker.checkForUpdate()).ok());
        QCOMPARE(stamp().toDouble(), kNowSeconds);
    }

    // An unreachable feed is asked once: the stamp is written all the same.
    void failedFetchStillWritesTheStamp() {
        // Listening on port 0 takes a free port, and closing it straight away leaves that port
        // with nothing listening, so the fetch fails to connect.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        Endpoints::get().updateFeed =
            QStringLiteral("http://127.0.0.1:%1/latest.json").arg(closed.serverPort());
        closed.close();
        UpdateChecker checker;
        QVERIFY(runTask(checker.checkForUpdate()).ok());
        QCOMPARE(stamp().toDouble(), kNowSeconds);
        QVERIFY(fake->logMessages().value(0).startsWith(QStringLiteral("Update check failed: ")));

        // An hour after the failed attempt a new checker still skips, because that attempt's stamp
        // counts as a check.
        fake->clock->setWall(kNow.addSecs(3600));
        QVERIFY(runTask(UpdateChecker().checkForUpdate()).ok());
        QCOMPARE(fake->logMessages().value(1), QStringLiteral("Update check: skipped (checked recently)"));
    }

    void noFeedAddressTurnsTheCheckOff() {
        // With an empty feed address the checker only logs; it sends no request and writes no
        // stamp.
        Endpoints::get().updateFeed.clear();
        UpdateChecker checker;
        QVERIFY(runTask(checker.checkForUpdate()).ok());
        QCOMPARE(fake->logMessages(), QStringList{"UpdateChecker: no update feed configured, check skipped"});
        QVERIFY(!stamp().isValid());
        QCOMPARE(feed->requests().size(), 0);
        // And the shipped build has none unless one is configured.
        QCOMPARE(savedEndpoints.updateFeed, QString());
    }

    void feedAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("logged");
        // Newer rows announce twice, first with the new version and the flag still 0, then with
        // the flag set. "Same version" announces once with nothing available and an empty version,
        // and rejected replies announce nothing.
        QTest::addColumn<QStringList>("announced"); // "updateAvailable latestVersion" at each change
        QTest::addColumn<QString>("downloadURL");
        QTest::newRow("newer") << 200
                               << QByteArray(
                                      "{\"version\":\"2.1.0\",\"downloadURL\":\"https://dl.example/bw\"}")
                               << "Update available: 2.1.0 (current: 2.0.0)"
                               << QStringList{"0 2.1.0", "1 2.1.0"} << "https://dl.example/bw";
        QTest::newRow("other keys ignored")
            << 200
            << QByteArray("{\"version\":\"3\",\"downloadURL\":\"https://dl.example/3\",\"notes\":[1,2]}")
            << "Update available: 3 (current: 2.0.0)" << QStringList{"0 3", "1 3"} << "https://dl.example/3";
        QTest::newRow("newer, empty download address")
            << 200 << QByteArray(R"({"version":"2.0.1","downloadURL":""})")
            << "Update available: 2.0.1 (current: 2.0.0)" << QStringList{"0 2.0.1", "1 2.0.1"} << "";
        // A 500 status with a valid body is handled like a 200.
        QTest::newRow("status not looked at")
            << 500 << QByteArray(R"({"version":"2.0.1","downloadURL":"x"})")
            << "Update available: 2.0.1 (current: 2.0.0)" << QStringList{"0 2.0.1", "1 2.0.1"} << "x";
        QTest::newRow("same version")
            << 200 << QByteArray("{\"version\":\"2.0.0\",\"downloadURL\":\"https://d/\"}")
            << "Up to date: 2.0.0" << QStringList{"0 "} << "";
        QTest::newRow("version a number")
            << 200 << QByteArray("{\"version\":2.1,\"downloadURL\":\"https://d/\"}")
            << "Update check: invalid JSON" << QStringList{} << "";
        QTest::newRow("download address missing") << 200 << QByteArray(R"({"version":"2.1"})")
                                                  << "Update check: invalid JSON" << QStringList{} << "";
        QTest::newRow("an array") << 200
                                  << QByteArray("[{\"version\":\"2.1\",\"downloadURL\":\"https://d/\"}]")
                                  << "Update check: invalid JSON" << QStringList{} << "";
        // The log line goes on with the parser's own message, so only its start is compared.
        QTest::newRow("an error page")
            << 502 << QByteArray("<html>Bad Gateway</html>")
            << "Update check failed: The reply could not be read as JSON: " << QStringList{} << "";
        // Sent again and again until the client leaves (or 64 MB).
        QTest::newRow("a feed without end")
            << 200 << QByteArray("endless")
            << "Update check failed: The server's reply was too large (over 1 MB)" << QStringList{} << "";
    }
    void feedAnswers() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, logged);
        QFETCH(QStringList, announced);
        QFETCH(QString, downloadURL);
        // 64 << 20 is 67108864 bytes, a limit on the server side so the stream ends even if the
        // client keeps reading; the checker gives up after 1 MB.
        constexpr qint64 endlessStop = 64 << 20;
        const bool endless = body == "endless";
        if (endless)
            feed->enqueue(LocalHttpResponse::endless(
                status, QByteArray("{\"notes\":\"") + QByteArray(65536, 'n'), endlessStop));
        else
            feed->enqueue(LocalHttpResponse::json(status, body));
        UpdateChecker checker;
        QStringList seen;
        connect(&checker, &UpdateChecker::changed, this, [&] {
            seen << QStringLiteral("%1 %2").arg(int(checker.updateAvailable())).arg(checker.latestVersion());
        });
        QVERIFY(runTask(checker.performCheck()).ok());
        QCOMPARE(fake->logMessages().size(), 1);
        QVERIFY2(fake->logMessages().first().startsWith(logged), qPrintable(fake->logMessages().first()));
        QCOMPARE(seen, announced);
        QCOMPARE(checker.downloadURL(), downloadURL);
        if (endless) {
            // The server must see its stream end, which happens once the client has stopped
            // reading and closed the connection; the wait is up to 60 s.
            QTRY_COMPARE_WITH_TIMEOUT(feed->streamsEnded().size(), 1, 60000);
        }
    }

    // Only a web address from the feed is opened; anything else opens the home page.
    void openDownloadPage_data() {
        QTest::addColumn<QString>("downloadURL");
        QTest::addColumn<QString>("homePage");
        QTest::addColumn<QString>("opened");
        QTest::newRow("https") << "https://dl.example/bw.deb"
                               << "https://brindlewave.example/"
                               << "https://dl.example/bw.deb";
        QTest::newRow("http") << "http://dl.example/"
                              << "https://brindlewave.example/"
                              << "http://dl.example/";
        QTest::newRow("empty") << ""
                               << "https://brindlewave.example/"
                               << "https://brindlewave.example/";
        QTest::newRow("a local file") << "file:///etc/passwd"
                                      << "https://brindlewave.example/"
                                      << "https://brindlewave.example/";
        QTest::newRow("script") << "javascript:alert(1)"
                                << "https://brindlewave.example/"
                                << "https://brindlewave.example/";
        QTest::newRow("no scheme") << "dl.example/bw"
                                   << "https://brindlewave.example/"
                                   << "https://brindlewave.example/";
        QTest::newRow("no home page either") << "file:///etc/passwd"
                                             << ""
                                             << "";
    }
    void openDownloadPage() {
        QFETCH(QString, downloadURL);
        QFETCH(QString, homePage);
        QFETCH(QString, opened);
        Endpoints::get().homePage = homePage;
        // Version "9.0" makes the check report an update, which the assertion below requires
        // before the page is opened.
        feed->enqueue(LocalHttpResponse::json(
            200, QJsonDocument(QJsonObject{{"version", "9.0"}, {"downloadURL", downloadURL}}).toJson()));
        UpdateChecker checker;
        QVERIFY(runTask(checker.performCheck()).ok());
        QVERIFY(checker.updateAvailable());
        checker.openDownloadPage();
        // An empty `opened` means nothing at all was opened, not that an empty URL was opened.
        QCOMPARE(fake->workspace->opened, opened.isEmpty() ? QList<QUrl>{} : QList<QUrl>{QUrl(opened)});
    }
};

QTEST_MAIN(TestUpdateChecker)
#include "tst_updatechecker.moc"
