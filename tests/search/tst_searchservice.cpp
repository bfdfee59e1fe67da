#include "FakePlatform.h"
#include "LocalHttpServer.h"
#include "TaskRunner.h"
#include "base/Http.h"
#include "base/SystemError.h"
#include "core/AppSettings.h"
#include "platform/Endpoints.h"
#include "search/SearchService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(QList<SearchSource>)

namespace {
const QByteArray bravePath = "/res/v1/web/search";
const QString noBraveKey = QString::fromUtf8("Set Brave Search API key in Settings \u2192 API Keys");

QByteArray json(const QJsonValue& v) {
    return v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                       : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
}

QJsonObject webResult(const QString& n, std::optional<QString> thumbnail = std::nullopt) {
    QJsonObject r{{"title", "Title " + n},
                  {"url", "https://site" + n + ".example/page"},
                  {"description", "Snippet " + n}};
    if (thumbnail) r.insert("thumbnail", QJsonObject{{"src", *thumbnail}});
    return r;
}

QByteArray braveBody(const QJsonArray& results, const QJsonObject& extra = {}) {
    QJsonObject top = extra;
    top.insert("web", QJsonObject{{"results", results}});
    return json(top);
}

QByteArray claudeText(const QString& text) {
    return json(QJsonObject{{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}}});
}

SearchSource source(const QString& n, std::optional<QString> thumbnail = std::nullopt) {
    return {"Title " + n, "https://site" + n + ".example/page", std::move(thumbnail)};
}
} // namespace

// The search over real loopback HTTP: the Brave GET, the Anthropic request by
// depth, the replies' parsing, the fallback without a model key and the log.
class TestSearchService : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake; // one for the run: the shared settings keep their folder
    std::unique_ptr<LocalHttpServer> server;
    SearchService service;
    LocalHttpResponse braveReply;
    LocalHttpResponse claudeReply;
    qsizetype logStart = 0;

    AppSettings& settings() { return AppSettings::shared(); }
    QList<LocalHttpRequest> requestsTo(const QByteArray& path) const {
        QList<LocalHttpRequest> out;
        for (const auto& r : server->requests())
            if (r.path == path || r.path.startsWith(path + "?")) out << r;
        return out;
    }
    QStringList newLog() const { return fake->logMessages().mid(logStart); }
    QJsonObject claudeBody() const {
        const auto calls = requestsTo("/v1/messages");
        return calls.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(calls.first().body).object();
    }
    QString userMessage() const {
        return claudeBody().value("messages").toArray().at(0).toObject().value("content").toString();
    }

  private slots:
    void initTestCase() { fake = std::make_unique<FakePlatform>(); }
    void cleanupTestCase() { fake.reset(); }
    void init() {
        server = std::make_unique<LocalHttpServer>();
        Endpoints::get().brave = server->url();
        Endpoints::get().anthropic = server->url();
        settings().setBraveApiKey(QStringLiteral("brave-key"));
        settings().setAnthropicApiKey(QStringLiteral("sk-ant-test"));
        settings().setSearchDepth(QStringLiteral("balanced"));
        settings().setSearchModel(QStringLiteral("claude-test-model"));
        braveReply = LocalHttpResponse::json(200, braveBody({webResult("1"), webResult("2")}));
        claudeReply = LocalHttpResponse::json(200, claudeText("An answer [1]."));
        server->setHandler([this](const LocalHttpRequest& r) {
            if (r.path.startsWith(bravePath)) return braveReply;
            if (r.path == "/v1/messages") return claudeReply;
            return LocalHttpResponse(404, "no such path");
        });
        service.braveTimeout = 10s;
        service.anthropicTimeout = 30s;
        service.braveTimeLimit = 60s;
        service.anthropicTimeLimit = 300s;
        logStart = fake->logMessages().size();
    }
    void cleanup() { server.reset(); }

    void braveRequest_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("q");
        QTest::newRow("space") << "how tall is it" << QByteArray("how%20tall%20is%20it");
        QTest::newRow("umlaut") << QString::fromUtf8("Grüße") << QByteArray("Gr%C3%BC%C3%9Fe");
        QTest::newRow("ampersand") << "AT&T" << QByteArray("AT%26T");
        QTest::newRow("plus") << "C++" << QByteArray("C%2B%2B");
        QTest::newRow("percent") << "50% off" << QByteArray("50%25%20off");
        QTest::newRow("spoken parameter") << "news&count=20" << QByteArray("news%26count%3D20");
        QTest::newRow("emoji") << QString::fromUtf8("\U0001F389 party") << QByteArray("%F0%9F%8E%89%20party");
        QTest::newRow("unreserved stay") << "a-b.c_d~e09" << QByteArray("a-b.c_d~e09");
        QTest::newRow("other reserved")
            << "?/#:@!$'()*,;[]" << QByteArray("%3F%2F%23%3A%40%21%24%27%28%29%2A%2C%3B%5B%5D");
        QTest::newRow("line break") << "a\nb" << QByteArray("a%0Ab");
        QTest::newRow("empty") << "" << QByteArray("");
    }
    void braveRequest() {
        QFETCH(QString, query);
        QFETCH(QByteArray, q);
        settings().setAnthropicApiKey(QString());
        auto out = runTask(service.search(query));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(out.value->query, query);

        QCOMPARE(server->requests().size(), 1); // no model key: Brave alone
        const LocalHttpRequest& r = server->requests().first();
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.path, bravePath + "?q=" + q + "&count=6&extra_snippets=true");
        QCOMPARE(r.header("x-subscription-token"), QByteArray("brave-key"));
        QCOMPARE(r.header("accept"), QByteArray("application/json"));
        QVERIFY(r.body.isEmpty());
    }

    void emptyBraveKeySendsNothing() {
        settings().setBraveApiKey(QString());
        auto out = runTask(service.search(QStringLiteral("anything")));
        const auto error = out.failedWith<SearchError>();
        QVERIFY2(error, qPrintable(out.errorText()));
        QCOMPARE(error->errorCase(), SearchError::Case::noApiKey);
        QCOMPARE(error->errorDescription(), noBraveKey);
        QCOMPARE(server->requests().size(), 0);
        QCOMPARE(newLog(), QStringList{QStringLiteral("Search: anything")});
    }

    void anthropicRequestByDepth_data() {
        QTest::addColumn<QString>("depth");
        QTest::addColumn<QString>("instruction");
        QTest::addColumn<int>("maxTokens");
        const QString balanced = "Give a clear, concise answer in 2-4 sentences. Include key facts.";
        QTest::newRow("minimal") << "minimal"
                                 << "Answer in 1-2 sentences maximum. Be extremely brief. No fluff." << 256;
        QTest::newRow("balanced") << "balanced" << balanced << 1024;
        QTest::newRow("detailed")
            << "detailed"
            << "Give a comprehensive, detailed answer. Use paragraphs, explain context, "
               "provide nuance. Be thorough."
            << 4096;
        QTest::newRow("other case") << "Detailed" << balanced << 1024;
        QTest::newRow("empty") << "" << balanced << 1024;
    }
    void anthropicRequestByDepth() {
        QFETCH(QString, depth);
        QFETCH(QString, instruction);
        QFETCH(int, maxTokens);
        settings().setSearchDepth(depth);
        auto out = runTask(service.search(QStringLiteral("Who? \"quoted\"")));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(out.value->answer, QStringLiteral("An answer [1]."));

        QCOMPARE(server->requests().size(), 2);
        QVERIFY(server->requests().first().path.startsWith(bravePath)); // Brave first
        const LocalHttpRequest r = requestsTo("/v1/messages").first();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.header("x-api-key"), QByteArray("sk-ant-test"));
        QCOMPARE(r.header("anthropic-version"), QByteArray("2023-06-01"));
        QCOMPARE(r.header("content-type"), QByteArray("application/json"));
        const QJsonObject expected{
            {"model", "claude-test-model"},
            {"max_tokens", maxTokens},
            {"system", "You are a search assistant. Answer the user's question using the search results.\n" +
                           instruction +
                           "\nRespond in the same language as the question.\nReference sources as [1], [2] "
                           "etc where relevant."},
            {"messages",
             QJsonArray{QJsonObject{{"role", "user"},
                                    {"content", "Question: Who? \"quoted\"\n\nSearch Results:\n"
                                                "[1] Title 1\nhttps://site1.example/page\nSnippet 1\n\n"
                                                "[2] Title 2\nhttps://site2.example/page\nSnippet 2"}}}},
        };
        QCOMPARE(QJsonDocument::fromJson(r.body).object(), expected);
    }

    void braveReplyParsing_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QList<SearchSource>>("sources");
        QTest::addColumn<QStringList>("images");

        // Eight results: the 2nd lacks its description, the 4th has a number
        // for a title; the 7th and 8th are past the first six.
        QJsonArray eight;
        for (int i = 1; i <= 8; ++i)
            eight.append(webResult(QString::number(i)));
        eight[1] = QJsonObject{{"title", "Title 2"}, {"url", "https://site2.example/page"}};
        eight[3] = QJsonObject{{"title", 4}, {"url", "https://site4.example/page"}, {"description", "d"}};
        QTest::newRow("missing fields, first six only")
            << braveBody(eight) << QList<SearchSource>{source("1"), source("3"), source("5"), source("6")}
            << QStringList();

        const QJsonObject infobox{
            {"infobox", QJsonObject{{"images", QJsonArray{QJsonObject{{"src", "https://img/a"}},
                                                          QJsonObject{{"alt", "x"}},
                                                          QJsonObject{{"src", "https://img/a"}},
                                                          QJsonObject{{"src", "https://img/d"}},
                                                          QJsonObject{{"src", "https://img/e"}}}}}}};
        QTest::newRow("infobox then thumbnails")
            << braveBody({webResult("1", "https://img/a"), webResult("2", "https://img/t2"),
                          webResult("3", "https://img/t3")},
                         infobox)
            << QList<SearchSource>{source("1", "https://img/a"), source("2", "https://img/t2"),
                                   source("3", "https://img/t3")}
            << QStringList{"https://img/a", "https://img/a", "https://img/t2", "https://img/t3"};

        QJsonArray thumbs;
        for (const char* t : {"t1", "t1", "t2", "t3", "t4", "t5"})
            thumbs.append(webResult(QString::number(thumbs.size() + 1), QString("https://img/") + t));
        QList<SearchSource> thumbSources;
        for (int i = 0; i < 6; ++i)
            thumbSources << source(
                QString::number(i + 1),
                thumbs.at(i).toObject().value("thumbnail").toObject().value("src").toString());
        QTest::newRow("four distinct thumbnails")
            << braveBody(thumbs) << thumbSources
            << QStringList{"https://img/t1", "https://img/t2", "https://img/t3", "https://img/t4"};

        QTest::newRow("thumbnail without src")
            << braveBody({QJsonObject{{"title", "Title 1"},
                                      {"url", "https://site1.example/page"},
                                      {"description", "Snippet 1"},
                                      {"thumbnail", QJsonObject{{"width", 3}}}}})
            << QList<SearchSource>{source("1")} << QStringList();
        QTest::newRow("no web") << QByteArray(R"({"query":{}})") << QList<SearchSource>() << QStringList();
        QTest::newRow("array") << QByteArray("[1,2]") << QList<SearchSource>() << QStringList();
    }
    void braveReplyParsing() {
        QFETCH(QByteArray, body);
        QFETCH(QList<SearchSource>, sources);
        QFETCH(QStringList, images);
        braveReply = LocalHttpResponse::json(200, body);
        auto out = runTask(service.search(QStringLiteral("q")));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(out.value->sources, sources);
        QCOMPARE(out.value->images, images);
        QVERIFY(newLog().contains(
            QStringLiteral("Brave: %1 results, %2 images").arg(sources.size()).arg(images.size())));
        // The model is asked even with nothing found.
        QCOMPARE(requestsTo("/v1/messages").size(), 1);
        if (sources.isEmpty()) QCOMPARE(userMessage(), QStringLiteral("Question: q\n\nSearch Results:\n"));
    }

    void anthropicReplies_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("error");
        const QString parse = QStringLiteral("Could not parse response");
        QTest::newRow("text block after another type")
            << 200
            << QByteArray(
                   R"({"content":[{"type":"tool_use","id":"x"},{"type":"text","text":" \n Hi [1]. \n"}]})")
            << "Hi [1]."
            << "";
        QTest::newRow("first block when none is typed text")
            << 200 << QByteArray(R"({"content":[{"type":"other","text":"first"},{"text":"second"}]})")
            << "first"
            << "";
        QTest::newRow("text block without a string falls back to the first")
            << 200 << QByteArray(R"({"content":[{"type":"x","text":"first"},{"type":"text","text":5}]})")
            << "first"
            << "";
        QTest::newRow("empty after trimming is an answer")
            << 200 << QByteArray(R"({"content":[{"type":"text","text":"  "}]})") << ""
            << "";
        QTest::newRow("error object, any status")
            << 200 << QByteArray(R"({"type":"error","error":{"type":"x","message":"invalid x-api-key"}})")
            << ""
            << "Claude: invalid x-api-key";
        QTest::newRow("error object on 401") << 401 << QByteArray(R"({"error":{"message":"bad key"}})") << ""
                                             << "Claude: bad key";
        QTest::newRow("error of another shape is ignored")
            << 200 << QByteArray(R"({"error":"oops","content":[{"type":"text","text":"ok"}]})") << "ok"
            << "";
        QTest::newRow("array") << 200 << QByteArray(R"([{"type":"text","text":"x"}])") << "" << parse;
        QTest::newRow("empty content") << 200 << QByteArray(R"({"content":[]})") << "" << parse;
        QTest::newRow("no content") << 200 << QByteArray(R"({"id":"m"})") << "" << parse;
        QTest::newRow("no text anywhere")
            << 200 << QByteArray(R"({"content":[{"type":"image"},{"type":"text"}]})") << "" << parse;
    }
    void anthropicReplies() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, answer);
        QFETCH(QString, error);
        claudeReply = LocalHttpResponse::json(status, body);
        auto out = runTask(service.search(QStringLiteral("q")));
        compareOutcome<SearchError>(
            out, SearchResult{QStringLiteral("q"), answer, {source("1"), source("2")}, {}}, error);
        const QStringList log = newLog();
        QCOMPARE(log.filter(QStringLiteral("Claude raw response: ")).size(), 1);
        if (error.startsWith(QLatin1String("Claude: ")))
            QVERIFY(log.contains(QStringLiteral("Claude API error: ") + error.mid(8)));
        QCOMPARE(log.filter(QStringLiteral("Claude answer: ")).size(), error.isEmpty() ? 1 : 0);
    }

    void repliesThatAreNotJson_data() {
        QTest::addColumn<bool>("fromBrave");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("brave html") << true << QByteArray("<html>busy</html>");
        QTest::newRow("brave bare number") << true << QByteArray("5");
        QTest::newRow("brave bare string") << true << QByteArray("\"text\"");
        QTest::newRow("model html") << false << QByteArray("<html>busy</html>");
        QTest::newRow("model bare number") << false << QByteArray("42");
    }
    void repliesThatAreNotJson() {
        QFETCH(bool, fromBrave);
        QFETCH(QByteArray, body);
        (fromBrave ? braveReply : claudeReply) = LocalHttpResponse(200, body);
        auto out = runTask(service.search(QStringLiteral("q")));
        const auto error = out.failedWith<SystemError>();
        QVERIFY2(error, qPrintable(out.errorText()));
        QCOMPARE(error->kind(), SystemError::Kind::Json);
        QCOMPARE(requestsTo("/v1/messages").size(), fromBrave ? 0 : 1);
    }

    void braveStatus_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error"); // empty: the search goes on
        const QString refused = QString::fromUtf8("Brave Search refused the API key (HTTP %1): check it in "
                                                  "Settings \u2192 API Keys");
        const QString quota =
            QStringLiteral("Brave Search quota or rate limit reached (HTTP 429): check your "
                           "Brave Search plan or try again later");
        const QByteArray errorBody =
            R"({"type":"ErrorResponse","error":{"status":401,"detail":"bad token"}})";
        QTest::newRow("401") << 401 << errorBody << refused.arg(401);
        QTest::newRow("403") << 403 << errorBody << refused.arg(403);
        QTest::newRow("429") << 429 << errorBody << quota;
        QTest::newRow("429 not json") << 429 << QByteArray("Too Many Requests") << quota;
        QTest::newRow("401 with results") << 401 << braveBody({webResult("1")}) << "";
        QTest::newRow("500 without results") << 500 << QByteArray(R"({"error":"x"})") << "";
    }
    void braveStatus() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        braveReply = LocalHttpResponse::json(status, body);
        auto out = runTask(service.search(QStringLiteral("q")));
        if (error.isEmpty()) {
            QVERIFY2(out.ok(), qPrintable(out.errorText()));
            QCOMPARE(requestsTo("/v1/messages").size(), 1);
        } else {
            const auto e = out.failedWith<SearchError>();
            QVERIFY2(e, qPrintable(out.errorText()));
            QCOMPARE(e->errorDescription(), error);
            QCOMPARE(server->requests().size(), 1); // the model is not asked
        }
        QVERIFY(newLog().contains(QStringLiteral("Brave: HTTP status %1").arg(status)));
    }

    void withoutAnthropicKeyTheSnippetsAnswer_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("answer");
        QTest::newRow("two results") << braveBody({webResult("1"), webResult("2")})
                                     << "**Title 1**\nSnippet 1\n\n**Title 2**\nSnippet 2";
        QTest::newRow("none") << braveBody({}) << "";
    }
    void withoutAnthropicKeyTheSnippetsAnswer() {
        QFETCH(QByteArray, body);
        QFETCH(QString, answer);
        settings().setAnthropicApiKey(QString());
        braveReply = LocalHttpResponse::json(200, body);
        auto out = runTask(service.search(QStringLiteral("q")));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(out.value->answer, answer);
        QCOMPARE(server->requests().size(), 1);
        QVERIFY(server->requests().first().path.startsWith(bravePath));
        QVERIFY(newLog().filter(QStringLiteral("Claude raw response: ")).isEmpty());
    }

    void logLinesCutWholeCharacters_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("logged");
        const QString e = QString::fromUtf8("e\u0301"); // e + combining acute: one character, two units
        const QString flag = QString::fromUtf8("\U0001F1E9\U0001F1EA"); // one flag, four units
        QTest::newRow("short, whole") << "Short."
                                      << "Short.";
        QTest::newRow("plain cut") << QString(120, QLatin1Char('a')) << QString(100, QLatin1Char('a'));
        QTest::newRow("accent at the cut")
            << QString(99, QLatin1Char('a')) + e + "tail" << QString(99, QLatin1Char('a')) + e;
        QTest::newRow("flag at the cut")
            << QString(99, QLatin1Char('a')) + flag + flag << QString(99, QLatin1Char('a')) + flag;
        QTest::newRow("all emoji") << QString::fromUtf8("\U0001F600").repeated(101)
                                   << QString::fromUtf8("\U0001F600").repeated(100);
    }
    void logLinesCutWholeCharacters() {
        QFETCH(QString, answer);
        QFETCH(QString, logged);
        claudeReply = LocalHttpResponse::json(200, claudeText(answer));
        auto out = runTask(service.search(QStringLiteral("q")));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(out.value->answer, answer);
        const QStringList log = newLog();
        QCOMPARE(log.last(), QStringLiteral("Claude answer: ") + logged + QStringLiteral("..."));
        QCOMPARE(log.first(), QStringLiteral("Search: q"));
        QCOMPARE(log.at(1), QStringLiteral("Brave: 2 results, 0 images"));
    }

    void rawResponseLogIsCutAt500Characters() {
        const QString flag = QString::fromUtf8("\U0001F1E9\U0001F1EA");
        // The body's first 500 characters end inside the text with a flag.
        const QByteArray prefix = "{\"content\":[{\"type\":\"text\",\"text\":\"";
        const QString text = QString(500 - prefix.size() - 1, QLatin1Char('x')) + flag + flag + "tail";
        claudeReply = LocalHttpResponse::json(200, prefix + text.toUtf8() + "\"}]}");
        auto out = runTask(service.search(QStringLiteral("q")));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(out.value->answer, text);
        const QStringList raw = newLog().filter(QStringLiteral("Claude raw response: "));
        QCOMPARE(raw.size(), 1);
        QCOMPARE(raw.first(), QStringLiteral("Claude raw response: ") + QString::fromUtf8(prefix) +
                                  QString(500 - prefix.size() - 1, QLatin1Char('x')) + flag);
    }

    // A silent peer ends at the idle timeout; one that sends a byte now and
    // then at the time limit.
    void timeouts_data() {
        QTest::addColumn<bool>("braveSilent");
        QTest::addColumn<bool>("trickles");
        QTest::newRow("brave") << true << false;
        QTest::newRow("anthropic") << false << false;
        QTest::newRow("brave trickles") << true << true;
        QTest::newRow("anthropic trickles") << false << true;
    }
    void timeouts() {
        QFETCH(bool, braveSilent);
        QFETCH(bool, trickles);
        (braveSilent ? braveReply : claudeReply) =
            trickles ? LocalHttpResponse::trickle(200, " ", 100) : LocalHttpResponse::never();
        if (trickles)
            (braveSilent ? service.braveTimeLimit : service.anthropicTimeLimit) = 1s;
        else
            (braveSilent ? service.braveTimeout : service.anthropicTimeout) = 200ms;
        auto out = runTask(service.search(QStringLiteral("q")));
        const auto error = out.failedWith<NetworkError>();
        QVERIFY2(error, qPrintable(out.errorText()));
        QCOMPARE(error->kind(), NetworkError::Kind::Timeout);
        if (trickles) QTRY_COMPARE_WITH_TIMEOUT(server->streamsEnded().size(), 1, 60000);
    }
};

QTEST_MAIN(TestSearchService)
#include "tst_searchservice.moc"
