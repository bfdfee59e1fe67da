#include "FakePlatform.h"
#include "LocalHttpServer.h"
#include "TaskRunner.h"
#include "base/Http.h"
#include "base/SystemError.h"
#include "core/AppSettings.h"
#include "core/PolisherService.h"
#include "platform/Endpoints.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace std::chrono_literals;

namespace {
PolishMode modeWith(std::optional<QString> prompt) {
    return {QStringLiteral("test"), QStringLiteral("Test"), QStringLiteral("*"), std::move(prompt), false};
}
QJsonObject parsed(const QByteArray& body) {
    return QJsonDocument::fromJson(body).object();
}
} // namespace

class TestPolisher : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake; // one for the run: the shared settings keep their folder
    std::unique_ptr<LocalHttpServer> server;
    PolisherService service;

    AppSettings& settings() { return AppSettings::shared(); }
    void useServer() {
        Endpoints::get().anthropic = server->url();
        Endpoints::get().ollama = server->url();
    }

  private slots:
    void initTestCase() { fake = std::make_unique<FakePlatform>(); }
    void cleanupTestCase() { fake.reset(); }
    void init() {
        server = std::make_unique<LocalHttpServer>();
        useServer();
        settings().setPolishProvider(QStringLiteral("anthropic"));
        settings().setAnthropicApiKey(QStringLiteral("sk-ant-test"));
        service.anthropicTimeout = 15s;
        service.ollamaTimeout = 30s;
        service.anthropicTimeLimit = 120s;
        service.ollamaTimeLimit = 300s;
    }
    void cleanup() { server.reset(); }

    void textComesBackUnchangedWithoutARequest_data() {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("prompt");
        QTest::newRow("no prompt, anthropic") << "anthropic"
                                              << "sk" << false;
        QTest::newRow("no prompt, ollama") << "ollama"
                                           << "" << false;
        QTest::newRow("anthropic without a key") << "anthropic"
                                                 << "" << true;
        QTest::newRow("other provider without a key") << "openai"
                                                      << "" << true;
    }
    void textComesBackUnchangedWithoutARequest() {
        QFETCH(QString, provider);
        QFETCH(QString, key);
        QFETCH(bool, prompt);
        settings().setPolishProvider(provider);
        settings().setAnthropicApiKey(key);
        const QString text = QStringLiteral("  um, hello\n world \t\n");
        auto out =
            runTask(service.polish(text, modeWith(prompt ? std::optional<QString>("P") : std::nullopt)));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(*out.value, text);
        QCOMPARE(server->requests().size(), 0);
    }

    void anthropicRequest_data() {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QString>("system");
        QTest::newRow("prompt alone") << "anthropic"
                                      << "Fix it."
                                      << ""
                                      << "Fix it.";
        QTest::newRow("with context") << "anthropic"
                                      << "Fix it."
                                      << "App: Slack"
                                      << "Fix it.\nApp: Slack";
        QTest::newRow("empty prompt is still sent") << "anthropic"
                                                    << ""
                                                    << ""
                                                    << "";
        QTest::newRow("any provider but ollama") << "Ollama"
                                                 << "P"
                                                 << ""
                                                 << "P";
    }
    void anthropicRequest() {
        QFETCH(QString, provider);
        QFETCH(QString, prompt);
        QFETCH(QString, extra);
        QFETCH(QString, system);
        settings().setPolishProvider(provider);
        settings().setAnthropicApiKey(QStringLiteral("sk ant é")); // sent as given
        server->enqueue(LocalHttpResponse::json(200, R"({"content":[{"type":"text","text":"Done."}]})"));
        auto out = runTask(service.polish(QStringLiteral("um \"hi\"\n"), modeWith(prompt), extra));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(*out.value, QStringLiteral("Done."));

        QCOMPARE(server->requests().size(), 1);
        const LocalHttpRequest& r = server->requests().first();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QByteArray("/v1/messages"));
        QCOMPARE(r.header("x-api-key"), QByteArray("sk ant \xc3\xa9"));
        QCOMPARE(r.header("anthropic-version"), QByteArray("2023-06-01"));
        QCOMPARE(r.header("content-type"), QByteArray("application/json"));
        const QJsonObject expected{
            {"model", "claude-haiku-4-5-20251001"},
            {"max_tokens", 1024},
            {"system", system},
            {"messages", QJsonArray{QJsonObject{{"role", "user"}, {"content", "um \"hi\"\n"}}}},
        };
        QCOMPARE(parsed(r.body), expected);
        QVERIFY(r.body.contains("\"max_tokens\":1024") &&
                !r.body.contains('\n')); // an integer, written compactly
    }

    void anthropicReplies_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("trimmed answer")
            << 200 << QByteArray(R"({"content":[{"type":"text","text":"  Hi there.\n"}]})") << "Hi there."
            << "";
        QTest::newRow("only the first block")
            << 200 << QByteArray(R"({"content":[{"text":"one"},{"text":"two"}]})") << "one"
            << "";
        QTest::newRow("first block without text")
            << 200 << QByteArray(R"({"content":[{"type":"tool_use"},{"type":"text","text":"later"}]})") << ""
            << "Could not parse AI response";
        QTest::newRow("text not a string") << 200 << QByteArray(R"({"content":[{"text":5}]})") << ""
                                           << "Could not parse AI response";
        QTest::newRow("empty content") << 200 << QByteArray(R"({"content":[]})") << ""
                                       << "Could not parse AI response";
        QTest::newRow("content not an array") << 200 << QByteArray(R"({"content":{"text":"x"}})") << ""
                                              << "Could not parse AI response";
        QTest::newRow("content not all objects")
            << 200 << QByteArray(R"({"content":[{"text":"x"},"y"]})") << ""
            << "Could not parse AI response";
        QTest::newRow("top level an array") << 200 << QByteArray(R"([{"content":[{"text":"x"}]}])") << ""
                                            << "Could not parse AI response";
        QTest::newRow("529 with JSON body")
            << 529
            << QByteArray(R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})")
            << ""
            << R"(Anthropic API error: {"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})";
        QTest::newRow("401 not UTF-8") << 401 << QByteArray("\xff\xfe") << ""
                                       << "Anthropic API error: Unknown error";
    }
    void anthropicReplies() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QFETCH(QString, error);
        server->enqueue(LocalHttpResponse::json(status, body));
        compareOutcome<PolisherError>(
            runTask(service.polish(QStringLiteral("x"), modeWith(QStringLiteral("P")))), text, error);
    }

    void ollamaRequest() {
        settings().setPolishProvider(QStringLiteral("ollama"));
        settings().setAnthropicApiKey(QString());
        server->enqueue(LocalHttpResponse::json(200, R"({"message":{"role":"assistant","content":"ok"}})"));
        auto out = runTask(
            service.polish(QStringLiteral("text é"), modeWith(QStringLiteral("P")), QStringLiteral("C")));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        const LocalHttpRequest& r = server->requests().first();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QByteArray("/api/chat"));
        QCOMPARE(r.header("content-type"), QByteArray("application/json"));
        QVERIFY(!r.hasHeader("x-api-key") && !r.hasHeader("authorization"));
        const QJsonObject body = parsed(r.body);
        const QJsonObject expected{
            {"model", "qwen2.5:3b"},
            {"messages", QJsonArray{QJsonObject{{"role", "system"}, {"content", "P\nC"}},
                                    QJsonObject{{"role", "user"}, {"content", "text é"}}}},
            {"stream", false},
            {"options", QJsonObject{{"temperature", 0.1}, {"num_predict", 1024}}},
        };
        QCOMPARE(body, expected);
        QVERIFY(body.value("stream").isBool());
    }

    void ollamaReplies_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("trimmed answer")
            << 200 << QByteArray(R"({"message":{"content":"  Hallo.\n"}})") << "Hallo."
            << "";
        QTest::newRow("404, model missing")
            << 404 << QByteArray(R"({"error":"model 'qwen2.5:3b' not found"})") << ""
            << R"(Ollama error: {"error":"model 'qwen2.5:3b' not found"})";
        QTest::newRow("500 not UTF-8") << 500 << QByteArray("\xc3") << ""
                                       << "Ollama error: Ollama not responding";
        QTest::newRow("message not an object") << 200 << QByteArray(R"({"message":"hi"})") << ""
                                               << "Could not parse AI response";
        QTest::newRow("content missing") << 200 << QByteArray(R"({"message":{}})") << ""
                                         << "Could not parse AI response";
        QTest::newRow("empty object") << 200 << QByteArray("{}") << ""
                                      << "Could not parse AI response";
    }
    void ollamaReplies() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QFETCH(QString, error);
        settings().setPolishProvider(QStringLiteral("ollama"));
        server->enqueue(LocalHttpResponse::json(status, body));
        compareOutcome<PolisherError>(
            runTask(service.polish(QStringLiteral("x"), modeWith(QStringLiteral("P")))), text, error);
    }

    void replyThatIsNotJsonPassesTheReadersError_data() {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("anthropic, HTML") << "anthropic" << QByteArray("<html>busy</html>");
        QTest::newRow("anthropic, empty") << "anthropic" << QByteArray();
        QTest::newRow("ollama, truncated") << "ollama" << QByteArray(R"({"message":{"content":"x")");
    }
    void replyThatIsNotJsonPassesTheReadersError() {
        QFETCH(QString, provider);
        QFETCH(QByteArray, body);
        settings().setPolishProvider(provider);
        server->enqueue({200, body});
        auto out = runTask(service.polish(QStringLiteral("x"), modeWith(QStringLiteral("P"))));
        const auto e = out.failedWith<SystemError>();
        QVERIFY2(e, qPrintable(out.errorText()));
        QCOMPARE(e->kind(), SystemError::Kind::Json);
    }

    void transportFailuresPassThrough_data() {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<bool>("silent");
        QTest::newRow("anthropic, silent") << "anthropic" << true;
        QTest::newRow("ollama, silent") << "ollama" << true;
        QTest::newRow("ollama, not running") << "ollama" << false;
    }
    void transportFailuresPassThrough() {
        QFETCH(QString, provider);
        QFETCH(bool, silent);
        settings().setPolishProvider(provider);
        if (silent)
            server->enqueue(LocalHttpResponse::never());
        else
            server.reset();
        service.anthropicTimeout = 250ms;
        service.ollamaTimeout = 250ms;
        auto out = runTask(service.polish(QStringLiteral("x"), modeWith(QStringLiteral("P"))));
        const auto e = out.failedWith<NetworkError>();
        QVERIFY2(e, qPrintable(out.errorText()));
        QCOMPARE(e->kind(), silent ? NetworkError::Kind::Timeout : NetworkError::Kind::Refused);
        QCOMPARE(PolisherService::shared().anthropicTimeout, 15000ms); // the shipped values
        QCOMPARE(PolisherService::shared().ollamaTimeout, 30000ms);
    }

    // A reply that never ends fails at its bound, and the peer is left there
    // (it stops by itself only at 64 MB); the caller then keeps the raw text.
    void replyWithoutEndFailsAtItsBound_data() {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<int>("status");
        QTest::newRow("anthropic") << "anthropic" << 200;
        QTest::newRow("ollama") << "ollama" << 200;
        QTest::newRow("ollama, error status") << "ollama" << 500;
    }
    void replyWithoutEndFailsAtItsBound() {
        QFETCH(QString, provider);
        QFETCH(int, status);
        constexpr qint64 stop = 64 << 20;
        // Not a test of the idle timeout: a loaded machine may move the stream slowly.
        service.anthropicTimeout = service.ollamaTimeout = 120s;
        settings().setPolishProvider(provider);
        server->enqueue(LocalHttpResponse::endless(
            status, QByteArray("{\"message\":{\"content\":\"") + QByteArray(65536, 'a'), stop,
            {{"Content-Type", "application/json"}}));
        auto out = runTask(service.polish(QStringLiteral("x"), modeWith(QStringLiteral("P"))));
        const auto e = out.failedWith<NetworkError>();
        QVERIFY2(e, qPrintable(out.errorText()));
        QCOMPARE(e->kind(), NetworkError::Kind::TooLarge);
        QCOMPARE(e->errorDescription(), QStringLiteral("The server's reply was too large (over 8 MB)"));
        QTRY_COMPARE_WITH_TIMEOUT(server->streamsEnded().size(), 1, 60000);
    }

    // A model that keeps its reply going a byte at a time is given up at the
    // time limit of its place, as a timeout (the dictation then pastes the raw
    // text), and its connection is closed.
    void tricklingModelEndsAtTheTimeLimit_data() {
        QTest::addColumn<QString>("provider");
        QTest::newRow("anthropic") << "anthropic";
        QTest::newRow("ollama") << "ollama";
    }
    void tricklingModelEndsAtTheTimeLimit() {
        QFETCH(QString, provider);
        settings().setPolishProvider(provider);
        server->enqueue(LocalHttpResponse::trickle(200, " ", 100, {{"Content-Type", "application/json"}}));
        (provider == "ollama" ? service.ollamaTimeLimit : service.anthropicTimeLimit) = 1s;
        auto out = runTask(service.polish(QStringLiteral("x"), modeWith(QStringLiteral("P"))));
        const auto e = out.failedWith<NetworkError>();
        QVERIFY2(e, qPrintable(out.errorText()));
        QCOMPARE(e->kind(), NetworkError::Kind::Timeout);
        QTRY_COMPARE_WITH_TIMEOUT(server->streamsEnded().size(), 1, 60000);
    }

    void keyWithALineBreakIsNeverSent() {
        settings().setAnthropicApiKey(QStringLiteral("sk-ant\nX-Injected: 1"));
        auto out = runTask(service.polish(QStringLiteral("x"), modeWith(QStringLiteral("P"))));
        QVERIFY(out.failedWith<PolisherError>());
        QCOMPARE(server->requests().size(), 0);
        QVERIFY(!fake->readLog().contains(QStringLiteral("sk-ant")));
    }
};

QTEST_MAIN(TestPolisher)
#include "tst_polisher.moc"
