#include "FakePlatform.h"
#include "FakeProgram.h"
#include "LocalHttpServer.h"
#include "Plants.h"
#include "TaskRunner.h"
#include "base/SystemError.h"
#include "core/AppSettings.h"
#include "engines/AnthropicTextGeneration.h"
#include "engines/EngineError.h"
#include "engines/GroqSpeechToText.h"
#include "engines/LocalWhisperSpeechToText.h"
#include "engines/OllamaTextGeneration.h"
#include "engines/Providers.h"
#include "localsetup/LocalSetupService.h"
#include "localsetup/LocalSpeechProfile.h"
#include "platform/Endpoints.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTest>
#include <QUuid>

using namespace std::chrono_literals;

// These declarations let QTest data columns hold optionals and EngineKind, because QFETCH carries
// each column value through a QVariant.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(EngineKind)

// What stands in the temporary folder under a name when a launch cleans up.

namespace {
// Serializes with no whitespace. QJsonObject keeps its keys sorted, so the expected bodies below
// list their keys alphabetically, for example "max_tokens" before "messages" before "model".
QByteArray compact(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}
// Builds a fixed request with system prompt "S" and one user turn and one assistant turn. The user
// text holds a double quote and a newline, so every body check also covers JSON escaping.
TextRequest request(std::optional<int> maxTokens, std::optional<double> temperature) {
    return {QStringLiteral("S"),
            {{QStringLiteral("user"), QStringLiteral("hi \"there\"\n")},
             {QStringLiteral("assistant"), QStringLiteral("yes")}},
            maxTokens,
            temperature};
}
// A marker for an absent optional, so the data columns can stay plain QString and a missing value
// still compares unequal to any real text, including the empty one.
QString none() {
    return QStringLiteral("<none>");
}
QString shown(const std::optional<QString>& v) {
    return v ? *v : none();
}
} // namespace

// The providers table, the engines' request bodies and reply readings, and
// the engines over loopback HTTP and with stand-in interpreters.
class TestEngines : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;
    // Replaced in init() and destroyed in cleanup(), so queued replies and recorded requests never
    // carry over from one test function to the next.
    std::unique_ptr<LocalHttpServer> server;

  private slots:
    // A short recording's upload is given up long before a large one's may be.
    void uploadTimeLimitFollowsTheRecording_data() {
        // Expected limits: 64044 bytes give 124 s and 3840044 bytes give 360 s. 24 MiB gives 1692
        // s, and 100 MiB hits the 30-minute cap passed in, giving 1800 s.
        QTest::addColumn<qsizetype>("bytes");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("a second of speech") << qsizetype(64044) << qint64(124);
        QTest::newRow("a minute of speech") << qsizetype(3840044) << qint64(360);
        QTest::newRow("24 MB") << qsizetype(24 * 1024 * 1024) << qint64(1692);
        QTest::newRow("past the limit") << qsizetype(100 * 1024 * 1024) << qint64(1800);
    }
    void uploadTimeLimitFollowsTheRecording() {
        QFETCH(qsizetype, bytes);
        QFETCH(qint64, seconds);
        // The second argument is the ceiling the computed limit may not pass.
        const auto limit = GroqSpeechToText::uploadTimeLimit(bytes, std::chrono::minutes(30));
        QCOMPARE(std::chrono::duration_cast<std::chrono::seconds>(limit).count(), seconds);
    }

    // Created once for the whole test case, because its folders are shared by every test function.
    void initTestCase() { fake = std::make_unique<FakePlatform>(); }
    void cleanupTestCase() { fake.reset(); }
    // Runs before each test function and sends all three cloud endpoints to the new server's URL.
    void init() {
        server = std::make_unique<LocalHttpServer>();
        Endpoints::get().groq = server->url();
        Endpoints::get().anthropic = server->url();
        Endpoints::get().ollama = server->url();
    }
    void cleanup() { server.reset(); }

    // --- The table ---

    void settingChoosesTheProvider_data() {
        // Each row gives a kind, a raw setting and the provider id and locality that setting must
        // yield.
        QTest::addColumn<EngineKind>("kind");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("local");
        const auto stt = EngineKind::SpeechToText;
        const auto tg = EngineKind::TextGeneration;
        QTest::newRow("groq") << stt << "groq"
                              << "groq" << false;
        QTest::newRow("local") << stt << "local"
                               << "local" << true;
        // Matching is case-sensitive, so "Local" falls back to the cloud provider just as a
        // misspelling does.
        QTest::newRow("local, another case") << stt << "Local"
                                             << "groq" << false;
        QTest::newRow("misspelt") << stt << "lokal"
                                  << "groq" << false;
        QTest::newRow("empty") << stt << ""
                               << "groq" << false;
        // An id that belongs to the other kind is not accepted, and its row falls back to that
        // kind's cloud provider.
        QTest::newRow("a text engine's id") << stt << "ollama"
                                            << "groq" << false;
        QTest::newRow("anthropic") << tg << "anthropic"
                                   << "anthropic" << false;
        QTest::newRow("ollama") << tg << "ollama"
                                << "ollama" << true;
        QTest::newRow("ollama, another case") << tg << "Ollama"
                                              << "anthropic" << false;
        QTest::newRow("a speech engine's id") << tg << "local"
                                              << "anthropic" << false;
        QTest::newRow("unknown") << tg << "openai"
                                 << "anthropic" << false;
    }
    void settingChoosesTheProvider() {
        QFETCH(EngineKind, kind);
        QFETCH(QString, setting);
        QFETCH(QString, id);
        QFETCH(bool, local);
        // Every row resolves to a provider of the requested kind. No setting yields none.
        const Provider& p = Providers::chosen(kind, setting);
        QCOMPARE(p.id, id);
        QCOMPARE(p.isLocal, local);
        QVERIFY(p.kind == kind);
    }

    // Every kind offers one cloud provider (the default, with a key the
    // settings keep and a page to get it) and one local one (no key).
    void tableIsWhole() {
        // Every cloud provider's key setting must be among the names AppSettings stores.
        const QStringList keys = AppSettings::keyNames();
        for (const EngineKind kind : {EngineKind::SpeechToText, EngineKind::TextGeneration}) {
            const QList<Provider> rows = Providers::ofKind(kind);
            // Each kind has exactly two rows, and the first one must be the cloud provider.
            QCOMPARE(rows.size(), 2);
            const Provider& cloud = Providers::cloudOf(kind);
            const Provider& local = Providers::localOf(kind);
            QVERIFY(!cloud.isLocal && local.isLocal);
            QCOMPARE(rows.first().id, cloud.id);
            QVERIFY2(keys.contains(cloud.keySetting), qPrintable(cloud.keySetting));
            // keyPageShort must be exactly the host of the HTTPS key page.
            QVERIFY(cloud.keyPage.scheme() == QLatin1String("https") &&
                    cloud.keyPage.host() == cloud.keyPageShort);
            QVERIFY(local.keySetting.isEmpty() && local.keyPage.isEmpty());
            for (const Provider& p : rows) {
                QVERIFY(Providers::find(p.id) && Providers::find(p.id)->kind == kind);
                QVERIFY(!p.label.isEmpty() && !p.defaultModel.isEmpty());
            }
        }
        // An unknown id yields a null pointer rather than a fallback row.
        QCOMPARE(Providers::find(QStringLiteral("nope")), nullptr);
        // The local rows' default models must match what local setup installs, so the table and
        // the installer cannot drift apart.
        QCOMPARE(Providers::localOf(EngineKind::TextGeneration).defaultModel,
                 LocalSetupService::defaultModel());
        QCOMPARE(Providers::localOf(EngineKind::SpeechToText).defaultModel, LocalSpeechProfile::modelName());
        // A fresh store reads the cloud providers.
        AppSettings fresh(fake->locations->root() + QStringLiteral("/fresh.ini"));
        QCOMPARE(fresh.sttProvider(), Providers::cloudOf(EngineKind::SpeechToText).id);
        QCOMPARE(fresh.polishProvider(), Providers::cloudOf(EngineKind::TextGeneration).id);
    }

    // A row builds the engine of its kind from its address, the key and its
    // model; the local speech row's address is the app's own interpreter.
    void rowsBuildTheirEngines() {
        for (const Provider& p : Providers::all()) {
            // Setup carries the key as bytes and the default model. The cloud rows get the address
            // from Endpoints, which init() set to the test server.
            const EngineSetup setup = p.setup("k", HttpTimeouts(30s, 0ms));
            QCOMPARE(setup.model, p.defaultModel);
            QCOMPARE(setup.key, QByteArray("k"));
            QCOMPARE(bool(p.speechToText(setup)), p.kind == EngineKind::SpeechToText);
            QCOMPARE(bool(p.textGeneration(setup)), p.kind == EngineKind::TextGeneration);
            QCOMPARE(p.needsKey(), !p.isLocal);
            // Only the local speech row launches an interpreter, and its address is that
            // interpreter's path instead of a URL.
            QCOMPARE(p.runsInterpreter, p.isLocal && p.kind == EngineKind::SpeechToText);
            if (p.runsInterpreter)
                QCOMPARE(setup.address, LocalSetupService::shared().venvPythonPath());
            else
                QCOMPARE(setup.address, server->url());
        }
        // This loop sends one real request per cloud engine to show that the built engines reach
        // the server. The same JSON reply is queued for both, and a speech engine accepts it too
        // because any 200 body counts as its transcript.
        for (const EngineKind kind : {EngineKind::SpeechToText, EngineKind::TextGeneration}) {
            const Provider& cloud = Providers::cloudOf(kind);
            server->enqueue(LocalHttpResponse::json(200, R"({"content":[{"type":"text","text":"A"}]})"));
            if (kind == EngineKind::SpeechToText) {
                SpeechAudio audio{"RIFF", "recording.wav", "audio/wav"};
                QVERIFY(
                    runTask(
                        cloud.speechToText(cloud.setup("k", HttpTimeouts(30s, 0ms)))->transcribe(audio, {}))
                        .ok());
            } else {
                QVERIFY(runTask(cloud.textGeneration(cloud.setup("k", HttpTimeouts(30s, 0ms)))
                                    ->generate(request(64, {})))
                            .ok());
            }
        }
        // The requests are recorded in the order sent: the speech upload first, then the text
        // request.
        QCOMPARE(server->requests().size(), 2);
        QCOMPARE(server->requests()[0].path, QByteArray("/openai/v1/audio/transcriptions"));
        QCOMPARE(server->requests()[1].path, QByteArray("/v1/messages"));
        // The model that went out is the table's default, since setup took it from the row.
        QVERIFY(server->requests()[1].body.contains("\"model\":\"claude-haiku-4-5-20251001\""));
    }

    // An engine that sends audio reads a file whole and sends it under its own name.
    void uploadOfAFile() {
        const QString path = fake->locations->root() + QStringLiteral("/memo.ogg");
        QFile file(path);
        // "OGGDATA" is 7 bytes, so a short write fails the check here rather than surfacing later
        // as a body mismatch.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("OGGDATA") == 7);
        file.close();
        server->enqueue({200, "Hallo"});
        GroqSpeechToText engine(server->url(), "gsk", QStringLiteral("model-y"), HttpTimeouts(30s, 0ms));
        const auto out = runTask(engine.transcribeFile(path, std::nullopt));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(*out.value, QStringLiteral("Hallo"));
        const QByteArray body = server->requests().first().body;
        // The part carries the file's base name and a generic octet-stream type, whatever the
        // extension.
        QVERIFY(body.contains(
            "filename=\"memo.ogg\"\r\nContent-Type: application/octet-stream\r\n\r\nOGGDATA\r\n"));

        // A file that cannot be read fails with a SystemError of kind File before any request goes
        // out, so the server still holds only the first request.
        const auto missing = runTask(engine.transcribeFile(path + QStringLiteral(".gone"), std::nullopt));
        const auto e = missing.failedWith<SystemError>();
        QVERIFY2(e, qPrintable(missing.errorText()));
        QCOMPARE(e->kind(), SystemError::Kind::File);
        QCOMPARE(server->requests().size(), 1);
    }

    // --- Request bodies ---

    void textRequestBodies_data() {
        QTest::addColumn<std::optional<int>>("maxTokens");
        QTest::addColumn<std::optional<double>>("temperature");
        QTest::addColumn<QByteArray>("anthropic");
        QTest::addColumn<QByteArray>("ollama");
        // The expected text shows the escaping: the quote is written as \" and the newline as \n
        // inside the JSON string.
        const QByteArray messages =
            "\"messages\":[{\"content\":\"hi "
            "\\\"there\\\"\\n\",\"role\":\"user\"},{\"content\":\"yes\",\"role\":\"assistant\"}]";
        // Ollama has no top-level system field, so the system prompt goes first among the messages
        // with role "system".
        const QByteArray ollamaMessages = "\"messages\":[{\"content\":\"S\",\"role\":\"system\"},{"
                                          "\"content\":\"hi \\\"there\\\"\\n\",\"role\":\"user\"},"
                                          "{\"content\":\"yes\",\"role\":\"assistant\"}]";
        // With no limits, Anthropic's body has no max_tokens or temperature, and Ollama's has no
        // "options" object. Ollama always sends "stream":false.
        QTest::newRow("no limits") << std::optional<int>() << std::optional<double>()
                                   << "{" + messages + ",\"model\":\"M\",\"system\":\"S\"}"
                                   << "{" + ollamaMessages + ",\"model\":\"M\",\"stream\":false}";
        // Anthropic puts max_tokens at the top level, while Ollama nests the same number as
        // num_predict inside "options".
        QTest::newRow("tokens")
            << std::optional<int>(2048) << std::optional<double>()
            << "{\"max_tokens\":2048," + messages + ",\"model\":\"M\",\"system\":\"S\"}"
            << "{" + ollamaMessages + ",\"model\":\"M\",\"options\":{\"num_predict\":2048},\"stream\":false}";
        QTest::newRow("tokens and temperature")
            << std::optional<int>(1024) << std::optional<double>(0.1)
            << "{\"max_tokens\":1024," + messages + ",\"model\":\"M\",\"system\":\"S\",\"temperature\":0.1}"
            << "{" + ollamaMessages +
                   ",\"model\":\"M\",\"options\":{\"num_predict\":1024,\"temperature\":0.1},\"stream\":"
                   "false}";
    }
    void textRequestBodies() {
        QFETCH(std::optional<int>, maxTokens);
        QFETCH(std::optional<double>, temperature);
        QFETCH(QByteArray, anthropic);
        QFETCH(QByteArray, ollama);
        // Both builders are static, so this test needs no engine and no server.
        QCOMPARE(compact(AnthropicTextGeneration::requestBody("M", request(maxTokens, temperature))),
                 anthropic);
        QCOMPARE(compact(OllamaTextGeneration::requestBody("M", request(maxTokens, temperature))), ollama);
    }

    // The model named by the caller goes on the wire; it cannot leave its part.
    void groqBodyCarriesTheModel_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("plain") << "whisper-large-v3-turbo" << QByteArray("whisper-large-v3-turbo");
        // The CR and LF are removed from the model name, so a model name cannot end its multipart
        // field and start a header of its own.
        QTest::newRow("line break dropped") << "m\r\nContent-Type: x" << QByteArray("mContent-Type: x");
    }
    void groqBodyCarriesTheModel() {
        QFETCH(QString, model);
        QFETCH(QByteArray, sent);
        const SpeechAudio audio{"AUDIO", "a.mp3", "audio/mpeg"};
        const QByteArray body = GroqSpeechToText::requestBody("B", audio, model, QStringLiteral("fr"));
        // The field order is file, model, response_format ("text") and then language, each field
        // opening with "--B" and the whole body closing with "--B--".
        QCOMPARE(body,
                 "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.mp3\"\r\n"
                 "Content-Type: audio/mpeg\r\n\r\nAUDIO\r\n"
                 "--B\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\n" +
                     sent +
                     "\r\n--B\r\nContent-Disposition: form-data; name=\"response_format\"\r\n\r\ntext\r\n"
                     "--B\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\nfr\r\n--B--\r\n");
        // Without a language, the body is the same bytes with the language part cut out and the
        // closing boundary moved up.
        QCOMPARE(GroqSpeechToText::requestBody("B", audio, model, std::nullopt),
                 body.left(body.indexOf("--B\r\nContent-Disposition: form-data; name=\"language\"")) +
                     "--B--\r\n");
    }

    void localScriptLines_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<std::optional<QString>>("language");
        QTest::addColumn<QString>("modelLiteral");
        QTest::addColumn<QString>("languageLiteral");
        // The language literal is Python's None when no language is given, when it is "auto" and
        // when it is empty. Any other value is quoted.
        QTest::newRow("no language") << "large-v3-turbo" << std::optional<QString>() << "'large-v3-turbo'"
                                     << "None";
        QTest::newRow("auto") << "large-v3-turbo" << std::optional<QString>("auto") << "'large-v3-turbo'"
                              << "None";
        QTest::newRow("empty") << "large-v3-turbo" << std::optional<QString>("") << "'large-v3-turbo'"
                               << "None";
        QTest::newRow("de") << "large-v3-turbo" << std::optional<QString>("de") << "'large-v3-turbo'"
                            << "'de'";
        // The quotes in the model name are backslash-escaped, so the name stays one Python string
        // literal instead of adding code to the script.
        QTest::newRow("a model name is a literal too")
            << "x'), print('y" << std::optional<QString>("de") << "'x\\'), print(\\'y'"
            << "'de'";
    }
    void localScriptLines() {
        QFETCH(QString, model);
        QFETCH(std::optional<QString>, language);
        QFETCH(QString, modelLiteral);
        QFETCH(QString, languageLiteral);
        // The script loads the model, transcribes the file passed as sys.argv[1] and prints the
        // segment texts joined with nothing between them.
        QCOMPARE(LocalWhisperSpeechToText::script(model, language),
                 "import faster_whisper, sys\n"
                 "model = faster_whisper.WhisperModel(" +
                     modelLiteral +
                     ", device='auto', compute_type='auto')\n"
                     "segments, info = model.transcribe(sys.argv[1], language=" +
                     languageLiteral + ")\nprint(''.join(segment.text for segment in segments))");
    }

    // --- Reply readings ---

    void anthropicReadings_data() {
        // Each row sets the expected isObject flag and the four optional readings, with none()
        // standing for an absent value.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("object");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("strict");
        QTest::addColumn<QString>("leading");
        QTest::addColumn<QString>("error");
        QTest::newRow("one text part")
            << QByteArray(R"({"content":[{"type":"text","text":" A\n"}]})") << true << " A\n"
            << " A\n"
            << " A\n"
            << none();
        // The first part's text is read for strict and leading even when its type is not "text",
        // while text looks for the part typed "text".
        QTest::newRow("text part second")
            << QByteArray(R"({"content":[{"type":"tool_use","text":"T"},{"type":"text","text":"B"}]})")
            << true << "B"
            << "T"
            << "T" << none();
        QTest::newRow("first part without text")
            << QByteArray(R"({"content":[{"type":"tool_use"},{"type":"text","text":"B"}]})") << true << "B"
            << none() << none() << none();
        // A non-object part leaves strict empty, but leading still takes "A" from the first part.
        QTest::newRow("a part that is no object")
            << QByteArray(R"({"content":[{"type":"x","text":"A"},"junk"]})") << true << none() << none()
            << "A" << none();
        // When the first part typed "text" has a non-string text, text is absent. It does not move
        // on to the later "B".
        QTest::newRow("marked text not a string")
            << QByteArray(R"({"content":[{"type":"text","text":5},{"type":"text","text":"B"}]})") << true
            << none() << none() << none() << none();
        QTest::newRow("content not an array")
            << QByteArray(R"({"content":{"text":"x"}})") << true << none() << none() << none() << none();
        QTest::newRow("error object")
            << QByteArray(R"({"type":"error","error":{"type":"auth","message":"bad key"}})") << true << none()
            << none() << none() << "bad key";
        // An error message is read only from an "error" object's "message" field. A bare error
        // string gives nothing.
        QTest::newRow("error of another shape")
            << QByteArray(R"({"error":"bad"})") << true << none() << none() << none() << none();
        // A top-level array is valid JSON but not an object, so isObject is false and every
        // reading is absent.
        QTest::newRow("array") << QByteArray(R"([{"content":[{"type":"text","text":"x"}]}])") << false
                               << none() << none() << none() << none();
    }
    void anthropicReadings() {
        QFETCH(QByteArray, body);
        QFETCH(bool, object);
        QFETCH(QString, text);
        QFETCH(QString, strict);
        QFETCH(QString, leading);
        QFETCH(QString, error);
        // The reader only parses bytes, so it is built with an empty address, key and model.
        const TextAnswer a =
            AnthropicTextGeneration(QString(), QByteArray(), QString(), HttpTimeouts(1s, 0ms)).read(body);
        QCOMPARE(a.isObject, object);
        QCOMPARE(shown(a.text), text);
        QCOMPARE(shown(a.strictText), strict);
        QCOMPARE(shown(a.leadingText), leading);
        QCOMPARE(shown(a.errorMessage), error);
    }

    void ollamaReadings_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("answer") << QByteArray(R"({"message":{"role":"assistant","content":"  Hallo\n"}})")
                                << "  Hallo\n"
                                << none();
        QTest::newRow("model missing")
            << QByteArray(R"({"error":"model 'm' not found"})") << none() << "model 'm' not found";
        QTest::newRow("content not a string")
            << QByteArray(R"({"message":{"content":null}})") << none() << none();
        QTest::newRow("message not an object") << QByteArray(R"({"message":"hi"})") << none() << none();
    }
    void ollamaReadings() {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QFETCH(QString, error);
        const TextAnswer a = OllamaTextGeneration(QString(), QString(), HttpTimeouts(1s, 0ms)).read(body);
        // Unlike the Anthropic reader, all three text readings agree for Ollama in every row, so
        // one column checks them all.
        QVERIFY(a.isObject);
        QCOMPARE(shown(a.text), text);
        QCOMPARE(shown(a.strictText), text);
        QCOMPARE(shown(a.leadingText), text);
        QCOMPARE(shown(a.errorMessage), error);
    }

    void bodyThatIsNotJsonThrowsTheReadersError_data() {
        QTest::addColumn<bool>("ollama");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("anthropic, HTML") << false << QByteArray("<html>busy</html>");
        QTest::newRow("anthropic, empty") << false << QByteArray();
        QTest::newRow("ollama, bare number") << true << QByteArray("42");
    }
    void bodyThatIsNotJsonThrowsTheReadersError() {
        QFETCH(bool, ollama);
        QFETCH(QByteArray, body);
        // read must throw a SystemError of kind Json. QFAIL is reached only if it returns
        // normally.
        try {
            if (ollama)
                OllamaTextGeneration(QString(), QString(), HttpTimeouts(1s, 0ms)).read(body);
            else
                AnthropicTextGeneration(QString(), QByteArray(), QString(), HttpTimeouts(1s, 0ms)).read(body);
            QFAIL("no failure");
        } catch (const SystemError& e) {
            QCOMPARE(e.kind(), SystemError::Kind::Json);
        }
    }

    // --- Over HTTP ---

    // Any status is a reply; the key, the model and the request go as given.
    void textEnginesSendTheirRequest_data() {
        QTest::addColumn<bool>("ollama");
        QTest::addColumn<int>("status");
        QTest::newRow("anthropic, 200") << false << 200;
        QTest::newRow("anthropic, 529") << false << 529;
        QTest::newRow("ollama, 404") << true << 404;
    }
    void textEnginesSendTheirRequest() {
        QFETCH(bool, ollama);
        QFETCH(int, status);
        // The same body comes back for each status, because a non-2xx reply is still returned as a
        // value here, not raised as an error.
        server->enqueue(LocalHttpResponse::json(status, R"({"any":"body"})"));
        // An engine goes to the address it is given, never to a configured one.
        Endpoints::get().ollama = Endpoints::get().anthropic = QStringLiteral("http://127.0.0.1:1");
        std::unique_ptr<TextGeneration> engine;
        if (ollama)
            engine = std::make_unique<OllamaTextGeneration>(server->url(), QStringLiteral("model-x"),
                                                            HttpTimeouts(30s, 0ms));
        else
            engine = std::make_unique<AnthropicTextGeneration>(
                server->url(), "key é", QStringLiteral("model-x"), HttpTimeouts(30s, 0ms));
        // runTask drives the asynchronous generate call until it finishes.
        const auto out = runTask(engine->generate(request(64, std::nullopt)));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(out.value->status, status);
        QCOMPARE(out.value->body, QByteArray(R"({"any":"body"})"));

        QCOMPARE(server->requests().size(), 1);
        const LocalHttpRequest& r = server->requests().first();
        QCOMPARE(r.path, ollama ? QByteArray("/api/chat") : QByteArray("/v1/messages"));
        QCOMPARE(r.header("content-type"), QByteArray("application/json"));
        // The Anthropic key goes out in x-api-key as its UTF-8 bytes. Ollama sends no key header
        // at all.
        QCOMPARE(r.header("x-api-key"), ollama ? QByteArray() : QByteArray("key \xc3\xa9"));
        const QJsonObject expected = ollama
                                         ? OllamaTextGeneration::requestBody("model-x", request(64, {}))
                                         : AnthropicTextGeneration::requestBody("model-x", request(64, {}));
        // The wire body must equal the static builder's output for the same model and request,
        // byte for byte.
        QCOMPARE(r.body, compact(expected));
    }

    void groqReplies_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        // A 200 body is the transcript with surrounding whitespace trimmed.
        QTest::newRow("200, trimmed") << 200 << QByteArray("  Hallo.\n") << "Hallo.";
        // A 200 body that is not valid UTF-8 still succeeds, but gives empty text.
        QTest::newRow("200, not UTF-8") << 200 << QByteArray("caf\xe9") << "";
        QTest::newRow("401") << 401 << QByteArray("{\"error\":\"Invalid API Key\"}") << none();
        QTest::newRow("500, not UTF-8") << 500 << QByteArray("\xff") << none();
    }
    void groqReplies() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        server->enqueue({status, body});
        // The configured endpoint points at a dead port, so the request reaching the server proves
        // the constructor's address is the one used.
        Endpoints::get().groq = QStringLiteral("http://127.0.0.1:1"); // the engine's own address is used
        GroqSpeechToText engine(server->url(), "gsk", QStringLiteral("model-y"), HttpTimeouts(30s, 0ms));
        SpeechAudio audio{"RIFF", "recording.wav", "audio/wav"};
        // The language passed is "auto", and the body check below shows it is sent as no language
        // field at all.
        const auto out = runTask(engine.transcribe(audio, QStringLiteral("auto")));
        const LocalHttpRequest& r = server->requests().first();
        QCOMPARE(r.header("authorization"), QByteArray("Bearer gsk"));
        // The boundary is taken from after the "=" in the Content-Type header, so the expected
        // body can be rebuilt with the same boundary.
        const QByteArray boundary = r.header("content-type").split('=').value(1);
        QCOMPARE(r.body, GroqSpeechToText::requestBody(boundary, audio, "model-y", std::nullopt));
        if (text != none()) {
            QVERIFY2(out.ok(), qPrintable(out.errorText()));
            QCOMPARE(*out.value, text);
            return;
        }
        // A non-2xx status fails with a Refused EngineError that keeps the status and the raw
        // body.
        const auto e = out.failedWith<EngineError>();
        QVERIFY2(e, qPrintable(out.errorText()));
        QCOMPARE(e->kind(), EngineError::Kind::Refused);
        QCOMPARE(e->status(), status);
        QCOMPARE(e->body(), body);
        // bodyText exists only when the body decodes as UTF-8: the 401 JSON does, the 500 body's
        // 0xff byte does not.
        QCOMPARE(e->bodyText().has_value(), status == 401);
    }

    // A stand-in interpreter gets "-c", the script and the file; its output
    // is the transcript, and a silent failure is an EngineError.
    void localRuns_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        // Output is trimmed, so "  Hallo" followed by a newline becomes "Hallo".
        QTest::newRow("text") << QByteArray("printf '  Hallo\\n'") << "Hallo"
                              << "";
        // Any text on stdout counts as a transcript, even after a non-zero exit.
        QTest::newRow("text, exit 1") << QByteArray("echo partial; exit 1") << "partial"
                                      << "";
        // Silence with exit 0 is a successful empty transcript.
        QTest::newRow("silence, exit 0") << QByteArray("exit 0") << ""
                                         << "";
        // Only silence together with a failure status becomes an EngineError, and its description
        // carries the exit code.
        QTest::newRow("silence, exit 2") << QByteArray("exit 2") << ""
                                         << "faster-whisper failed (exit 2)";
        QTest::newRow("killed") << QByteArray("kill -9 $$") << ""
                                << "faster-whisper crashed";
    }
    void localRuns() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, text);
        QFETCH(QString, error);
        const QString root = fake->locations->root();
        const QString python =
            writeFakeProgram(root + QStringLiteral("/py"),
                             "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" \"$3\" > '" + root.toUtf8() +
                                 "/args'\ncat \"$3\" > '" + root.toUtf8() + "/audio'\n" + answer + "\n");
        QVERIFY(!python.isEmpty());
        LocalWhisperSpeechToText engine(python, QStringLiteral("small"));
        SpeechAudio memo{"OGGDATA", "memo.ogg", "audio/ogg"};
        const auto out = runTask(engine.transcribe(memo, QStringLiteral("en")));
        if (error.isEmpty()) {
            QVERIFY2(out.ok(), qPrintable(out.errorText()));
            QCOMPARE(*out.value, text);
        } else {
            const auto e = out.failedWith<EngineError>();
            QVERIFY2(e, qPrintable(out.errorText()));
            QCOMPARE(e->kind(), EngineError::Kind::RunFailed);
            QCOMPARE(e->errorDescription(), error);
        }
        QFile args(root + QStringLiteral("/args"));
        QVERIFY(args.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = args.readAll().split('\n');
        // There are three arguments: "-c", the script and the audio path. The script itself is $2
        // and is not recorded.
        QCOMPARE(lines.value(0), QByteArray("3"));
        QCOMPARE(lines.value(1), QByteArray("-c"));
        // The audio went through a private file of its own extension, gone after the run.
        const QString audioPath = QString::fromUtf8(lines.value(2));
        // The recording is written under the platform's temporary folder with the recordings' name
        // prefix and keeps the memo's ".ogg" extension.
        QVERIFY2(audioPath.startsWith(fake->locations->tempDir() + QStringLiteral("/brindlewave_")) &&
                     audioPath.endsWith(QStringLiteral(".ogg")),
                 qPrintable(audioPath));
        // The temporary recording is deleted once the run has ended, whether it succeeded or
        // failed.
        QVERIFY(!QFile::exists(audioPath));
        QFile audio(root + QStringLiteral("/audio"));
        QVERIFY(audio.open(QIODevice::ReadOnly));
        QCOMPARE(audio.readAll(), QByteArray("OGGDATA"));
    }

    // A launch removes the recordings that earlier runs left in the temporary
    // folder (a quit or a crash mid-dictation), and nothing else: no file of
    // another name, no link (nor what it points at), no FIFO, no folder.
    void launchRemovesRecordingsOfEarlierRuns_data() {
        QTest::addColumn<QString>(
            "name"); // "%U": an upper-case UUID, "%u" a lower-case one, "%X" digits alone
        // Plants puts down a regular file, a link to a file elsewhere, a FIFO or a folder under
        // the chosen name.
        QTest::addColumn<Plants::Kind>("planted");
        QTest::addColumn<bool>("removed");
        // Only a regular file named with the prefix, an upper-case dashed UUID and at most one
        // extension counts as a recording of an earlier run.
        QTest::newRow("a recording") << "brindlewave_%U.wav" << Plants::Kind::File << true;
        QTest::newRow("a recording without extension") << "brindlewave_%U" << Plants::Kind::File << true;
        QTest::newRow("lower-case UUID") << "brindlewave_%u.wav" << Plants::Kind::File << false;
        QTest::newRow("another name") << "brindlewave_notes.wav" << Plants::Kind::File << false;
        QTest::newRow("two extensions") << "brindlewave_%U.wav.part" << Plants::Kind::File << false;
        QTest::newRow("a dot without an extension") << "brindlewave_%U." << Plants::Kind::File << false;
        QTest::newRow("a UUID without its dashes") << "brindlewave_%X.wav" << Plants::Kind::File << false;
        QTest::newRow("another prefix") << "brindlewave-%U.wav" << Plants::Kind::File << false;
        // A link whose name matches is left alone, and so is the file it points to; intact checks
        // both below.
        QTest::newRow("a link under the name") << "brindlewave_%U.wav" << Plants::Kind::LinkToFile << false;
        QTest::newRow("a FIFO under the name") << "brindlewave_%U.wav" << Plants::Kind::Fifo << false;
        QTest::newRow("a folder under the name") << "brindlewave_%U" << Plants::Kind::Folder << false;
    }
    void launchRemovesRecordingsOfEarlierRuns() {
        QFETCH(QString, name);
        QFETCH(Plants::Kind, planted);
        QFETCH(bool, removed);
        // A fresh UUID per row, so names never clash with leftovers in the shared temporary
        // folder.
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        name.replace(QStringLiteral("%U"), uuid.toUpper())
            .replace(QStringLiteral("%u"), uuid.toLower())
            .replace(QStringLiteral("%X"), uuid.toUpper().remove(u'-'));
        const QString tmp = fake->locations->tempDir();
        QVERIFY(QDir().mkpath(tmp));
        const QString path = tmp + QLatin1Char('/') + name;
        const QString target = fake->locations->root() + QStringLiteral("/elsewhere.wav");
        const QByteArray words = "RIFF the user's words";
        // The guard removes the planted entry and the link target even when a check fails partway.
        const auto tidy = qScopeGuard([&] { Plants::remove(path, target); });
        QVERIFY(Plants::plant(path, planted, target, words, nullptr));

        // The return value is the number of entries removed, which is 1 for a matching recording
        // and 0 otherwise.
        QCOMPARE(LocalWhisperSpeechToText::removeRecordingsOfEarlierRuns(), removed ? 1 : 0);
        QCOMPARE(Plants::present(path), !removed);
        // An entry that was not removed must also be unchanged, keeping its kind, content and link
        // target.
        if (!removed) QVERIFY(Plants::intact(path, planted, target, words));
    }

    // The recording of a dictation still being transcribed (another instance's,
    // in a session of its own) stays while the run uses it, and goes after.
    void recordingInUseStays() {
        const QString root = fake->locations->root();
        const QString started = root + QStringLiteral("/started"), go = root + QStringLiteral("/go");
        const QString python =
            writeFakeProgram(root + QStringLiteral("/py-held"),
                             "#!/bin/sh\nprintf '%s' \"$3\" > '" + started.toUtf8() + ".part'\nmv '" +
                                 started.toUtf8() + ".part' '" + started.toUtf8() + "'\nwhile [ ! -e '" +
                                 go.toUtf8() + "' ]; do sleep 0.02; done\ncat \"$3\"\n");
        QVERIFY(!python.isEmpty());
        LocalWhisperSpeechToText engine(python, QStringLiteral("small"));
        // startTask starts the run without waiting for it, so the test can look at the recording
        // while the interpreter holds it.
        const auto run = startTask(engine.transcribe({"WAVDATA", "audio.wav", "audio/wav"}, std::nullopt));
        const auto release = qScopeGuard([&] {
            // Also after a failed check, which ends the QTRY waits at once.
            QFile(go).open(QIODevice::WriteOnly);
            (void)QTest::qWaitFor([&] { return run->ended; }, 60000);
            QFile::remove(go);
            QFile::remove(started);
        });
        // The path appears only once the interpreter has started and the recording exists on disk.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 60000);
        QFile startedFile(started);
        QVERIFY(startedFile.open(QIODevice::ReadOnly));
        const QString recording = QString::fromUtf8(startedFile.readAll());
        QVERIFY2(QFileInfo(recording).fileName().startsWith(QStringLiteral("brindlewave_")),
                 qPrintable(recording));
        QVERIFY(QFileInfo::exists(recording));

        // While the run is using the recording, cleanup removes nothing and the file stays where
        // it is.
        QCOMPARE(LocalWhisperSpeechToText::removeRecordingsOfEarlierRuns(), 0);
        QVERIFY(QFileInfo::exists(recording));
        QFile(go).open(QIODevice::WriteOnly);
        QTRY_VERIFY_WITH_TIMEOUT(run->ended, 60000);
        QVERIFY2(run->out.ok(), qPrintable(run->out.errorText()));
        QCOMPARE(*run->out.value, QStringLiteral("WAVDATA"));
        // The recording is deleted once the run ends.
        QVERIFY(!QFileInfo::exists(recording));
    }

    void localProgramThatCannotStart() {
        // A missing interpreter fails with NotStarted before the audio path is used, so the
        // missing audio file plays no part in this error.
        LocalWhisperSpeechToText engine(QStringLiteral("/nonexistent/python3"), QStringLiteral("small"));
        const auto out = runTask(engine.transcribeFile(QStringLiteral("/nonexistent/a.mp3"), std::nullopt));
        const auto e = out.failedWith<EngineError>();
        QVERIFY2(e, qPrintable(out.errorText()));
        QCOMPARE(e->kind(), EngineError::Kind::NotStarted);
        QCOMPARE(e->program(), QStringLiteral("/nonexistent/python3"));
        // The description starts with the program path followed by ": " and then the reason.
        QVERIFY(e->errorDescription().startsWith(QStringLiteral("/nonexistent/python3: ")));
    }
};

// This main builds no GUI application. The moc include that follows is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestEngines)
#include "tst_engines.moc"
