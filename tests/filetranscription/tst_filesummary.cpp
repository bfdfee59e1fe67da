#include "FakePlatform.h"
#include "LocalHttpServer.h"
#include "TaskRunner.h"
#include "base/Http.h"
#include "base/SystemError.h"
#include "core/AppSettings.h"
#include "filetranscription/FileTranscriptionService.h"
#include "platform/Endpoints.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTest>

// The summary and the questions about a transcript, against a local server in
// place of the Anthropic and Ollama services.
class TestFileSummary : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;
    std::unique_ptr<LocalHttpServer> server;
    FileTranscriptionService& service = FileTranscriptionService::shared();
    AppSettings& settings() { return AppSettings::shared(); }

    static QByteArray claudeAnswer(const QString& text) {
        return QJsonDocument(
                   QJsonObject{{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}}})
            .toJson();
    }
    static QByteArray ollamaAnswer(const QString& text) {
        return QJsonDocument(QJsonObject{{"message", QJsonObject{{"role", "assistant"}, {"content", text}}}})
            .toJson();
    }
    QJsonObject sentBody(int i = 0) const {
        return QJsonDocument::fromJson(server->requests().at(i).body).object();
    }

  private slots:
    void initTestCase() { fake = std::make_unique<FakePlatform>(); }
    void cleanupTestCase() { fake.reset(); }
    void init() {
        server = std::make_unique<LocalHttpServer>();
        Endpoints::get().anthropic = server->url();
        Endpoints::get().ollama = server->url();
        settings().setPolishProvider(QStringLiteral("anthropic"));
        settings().setAnthropicApiKey(QStringLiteral("sk-ant-test"));
        settings().setSearchModel(QStringLiteral("claude-test-model"));
    }

    void withoutAnthropicKeyNothingIsSent() {
        settings().setAnthropicApiKey(QString());
        const auto summary = runTask(service.summarize(QStringLiteral("T")));
        QVERIFY(summary.ok());
        QCOMPARE(*summary.value, QString());
        const auto answer = runTask(service.askQuestion(QStringLiteral("T"), QStringLiteral("Q")));
        QCOMPARE(*answer.value, QStringLiteral("No API key"));
        QCOMPARE(server->connectionCount(), 0);
    }

    void anthropicRequests_data() {
        QTest::addColumn<bool>("question");
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("user");
        QTest::newRow("summary")
            << false
            << QStringLiteral("Summarize concisely. Same language. Key points, decisions, action items.")
            << QStringLiteral("the transcript\nline two");
        QTest::newRow("question")
            << true << QStringLiteral("Answer based on transcript. Precise. Same language as question.")
            << QStringLiteral("Transcript:\nthe transcript\nline two\n\nQuestion: Who spoke?");
    }
    void anthropicRequests() {
        QFETCH(bool, question);
        QFETCH(QString, system);
        QFETCH(QString, user);
        server->enqueue(LocalHttpResponse::json(200, claudeAnswer(QStringLiteral("\n\nThe answer. \n"))));
        const QString transcript = QStringLiteral("the transcript\nline two");
        TaskOutcome<QString> out;
        if (question)
            out = runTask(service.askQuestion(transcript, QStringLiteral("Who spoke?")));
        else
            out = runTask(service.summarize(transcript));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(*out.value, QStringLiteral("The answer."));

        QCOMPARE(server->requests().size(), 1);
        const LocalHttpRequest& r = server->requests().first();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QByteArray("/v1/messages"));
        QCOMPARE(r.header("x-api-key"), QByteArray("sk-ant-test"));
        QCOMPARE(r.header("anthropic-version"), QByteArray("2023-06-01"));
        QCOMPARE(r.header("content-type"), QByteArray("application/json"));
        const QJsonObject expected{
            {"model", "claude-test-model"},
            {"max_tokens", 2048},
            {"system", system},
            {"messages", QJsonArray{QJsonObject{{"role", "user"}, {"content", user}}}},
        };
        QCOMPARE(sentBody(), expected);
        QVERIFY(!r.body.contains('\n')); // written compactly
    }

    void ollamaRequests() {
        settings().setPolishProvider(QStringLiteral("ollama"));
        settings().setAnthropicApiKey(QString()); // not needed on this road
        server->enqueue(LocalHttpResponse::json(200, ollamaAnswer(QStringLiteral("  summary\n"))));
        server->enqueue(LocalHttpResponse::json(200, ollamaAnswer(QStringLiteral("answer"))));
        QCOMPARE(*runTask(service.summarize(QStringLiteral("T"))).value, QStringLiteral("summary"));
        QCOMPARE(*runTask(service.askQuestion(QStringLiteral("T"), QStringLiteral("Q"))).value,
                 QStringLiteral("answer"));
        QCOMPARE(server->requests().size(), 2);
        for (int i = 0; i < 2; ++i) {
            const LocalHttpRequest& r = server->requests().at(i);
            QCOMPARE(r.path, QByteArray("/api/chat"));
            QCOMPARE(r.header("content-type"), QByteArray("application/json"));
            QVERIFY(!r.hasHeader("x-api-key"));
        }
        const QJsonObject summary{
            {"model", "qwen2.5:3b"},
            {"stream", false},
            {"messages",
             QJsonArray{
                 QJsonObject{
                     {"role", "system"},
                     {"content", "Summarize concisely. Same language. Key points, decisions, action items."}},
                 QJsonObject{{"role", "user"}, {"content", "T"}}}},
        };
        QCOMPARE(sentBody(0), summary);
        QCOMPARE(sentBody(1).value("messages").toArray().at(1).toObject().value("content").toString(),
                 QStringLiteral("Transcript:\nT\n\nQuestion: Q"));
    }

    void answersWithoutTextGiveTheFallbacks_data() {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("answer");
        QTest::newRow("text block second")
            << QStringLiteral("anthropic") << 200
            << QByteArray(R"({"content":[{"type":"tool_use","id":"x"},{"type":"text","text":" second "}]})")
            << QStringLiteral("second") << QStringLiteral("second");
        QTest::newRow("refused key") << QStringLiteral("anthropic") << 401
                                     << QByteArray(
                                            R"({"type":"error","error":{"type":"authentication_error"}})")
                                     << QStringLiteral("") << QStringLiteral("Parse error");
        QTest::newRow("text of the wrong type")
            << QStringLiteral("anthropic") << 200 << QByteArray(R"({"content":[{"type":"text","text":5}]})")
            << QStringLiteral("") << QStringLiteral("Parse error");
        QTest::newRow("top level an array") << QStringLiteral("anthropic") << 200 << QByteArray("[1,2]")
                                            << QStringLiteral("") << QStringLiteral("Parse error");
        QTest::newRow("status not examined") << QStringLiteral("anthropic") << 500
                                             << QByteArray(R"({"content":[{"type":"text","text":"ok"}]})")
                                             << QStringLiteral("ok") << QStringLiteral("ok");
        QTest::newRow("ollama 404 with an error")
            << QStringLiteral("ollama") << 404 << QByteArray(R"({"error":"model not found"})")
            << QStringLiteral("") << QStringLiteral("Parse error");
        QTest::newRow("ollama content not a string")
            << QStringLiteral("ollama") << 200 << QByteArray(R"({"message":{"content":null}})")
            << QStringLiteral("") << QStringLiteral("Parse error");
    }
    void answersWithoutTextGiveTheFallbacks() {
        QFETCH(QString, provider);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, summary);
        QFETCH(QString, answer);
        settings().setPolishProvider(provider);
        server->setHandler([&](const LocalHttpRequest&) { return LocalHttpResponse::json(status, body); });
        QCOMPARE(*runTask(service.summarize(QStringLiteral("T"))).value, summary);
        QCOMPARE(*runTask(service.askQuestion(QStringLiteral("T"), QStringLiteral("Q"))).value, answer);
    }

    void bodyThatIsNotJsonFails() {
        server->setHandler([](const LocalHttpRequest&) {
            return LocalHttpResponse{502, "<html>Bad gateway</html>"};
        });
        const auto summary = runTask(service.summarize(QStringLiteral("T")));
        const auto e = summary.failedWith<SystemError>();
        QVERIFY(e);
        QCOMPARE(e->kind(), SystemError::Kind::Json);
        QVERIFY(
            runTask(service.askQuestion(QStringLiteral("T"), QStringLiteral("Q"))).failedWith<SystemError>());
    }

    // A model that keeps its reply going a byte at a time is given up at the
    // time limit of its place, as a timeout, for the summary and for a question.
    void tricklingModelEndsAtTheTimeLimit_data() {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<bool>("question");
        QTest::newRow("anthropic, summary") << "anthropic" << false;
        QTest::newRow("anthropic, question") << "anthropic" << true;
        QTest::newRow("ollama, summary") << "ollama" << false;
        QTest::newRow("ollama, question") << "ollama" << true;
    }
    void tricklingModelEndsAtTheTimeLimit() {
        QFETCH(QString, provider);
        QFETCH(bool, question);
        settings().setPolishProvider(provider);
        server->enqueue(LocalHttpResponse::trickle(200, " ", 100, {{"Content-Type", "application/json"}}));
        std::chrono::milliseconds& limit =
            provider == "ollama" ? service.ollamaTimeLimit : service.anthropicTimeLimit;
        const std::chrono::milliseconds shipped = limit;
        limit = std::chrono::seconds(1);
        const auto out = question ? runTask(service.askQuestion(QStringLiteral("T"), QStringLiteral("Q")))
                                  : runTask(service.summarize(QStringLiteral("T")));
        limit = shipped;
        const auto e = out.failedWith<NetworkError>();
        QVERIFY2(e, qPrintable(out.errorText()));
        QCOMPARE(e->kind(), NetworkError::Kind::Timeout);
        QTRY_COMPARE_WITH_TIMEOUT(server->streamsEnded().size(), 1, 60000);
    }

    void transportFailurePassesOn() {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        Endpoints::get().ollama = QStringLiteral("http://127.0.0.1:%1").arg(port);
        settings().setPolishProvider(QStringLiteral("ollama"));
        const auto out = runTask(service.summarize(QStringLiteral("T")));
        QVERIFY2(out.failedWith<NetworkError>(), qPrintable(out.errorText()));
    }
};

QTEST_GUILESS_MAIN(TestFileSummary)
#include "tst_filesummary.moc"
