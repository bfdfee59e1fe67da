#include "FakePlatform.h"
#include "FakeProgram.h"
#include "LocalHttpServer.h"
#include "TaskRunner.h"
#include "base/Http.h"
#include "base/SystemError.h"
#include "core/AppSettings.h"
#include "core/TranscriberService.h"
#include "engines/GroqSpeechToText.h"
#include "engines/LocalWhisperSpeechToText.h"
#include "localsetup/LocalSetupService.h"
#include "platform/Endpoints.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {
SpeechAudio recording(const QByteArray& wav) {
    return {wav, "recording.wav", "audio/wav"};
}
const QByteArray kWav = QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16) + QByteArray("\x00\r\n--\xff", 6);
} // namespace

class TestTranscriber : public QObject {
    Q_OBJECT
    // One platform for the whole run: the shared settings and LocalSetupService
    // keep the folders they found first.
    std::unique_ptr<FakePlatform> fake;
    std::unique_ptr<LocalHttpServer> server;
    TranscriberService service;

    AppSettings& settings() { return AppSettings::shared(); }
    QString tempDir() const { return fake->locations->tempDir(); }
    QStringList leftoverWavs() const {
        return QDir(tempDir()).entryList({QStringLiteral("brindlewave_*")},
                                         QDir::Files | QDir::Hidden | QDir::System);
    }

    // The environment's interpreter, replaced by a script of the test's that
    // answers the import probe first (as a whole environment, or as one
    // without the engine; once the file `probeGate` is there, when named) and
    // notes each probe; its package installer beside it.
    void installInterpreter(const QByteArray& body, bool executable = true, bool engine = true,
                            const QString& probeGate = {}) {
        const QString python = LocalSetupService::shared().venvPythonPath();
        const qsizetype shebang = body.indexOf('\n') + 1;
        const QByteArray wait = probeGate.isEmpty() ? QByteArray() : "  " + waitForFile(probeGate);
        const QByteArray probe = "case \"$2\" in *\"print('ok')\"*) echo probe >> '" + probesPath().toUtf8() +
                                 "'\n" + wait +
                                 (engine ? "  echo ok; exit 0 ;;\n"
                                         : "  echo \"ModuleNotFoundError: No module named 'faster_whisper'\" "
                                           ">&2; exit 1 ;;\n") +
                                 "esac\n";
        QVERIFY(
            !writeFakeProgram(python, body.left(shebang) + probe + body.mid(shebang), executable).isEmpty());
        QVERIFY(
            !writeFakeProgram(QFileInfo(python).path() + QStringLiteral("/pip3"), "#!/bin/sh\n").isEmpty());
    }
    // A line of shell that waits (a minute at most) for a file to be there.
    static QByteArray waitForFile(const QString& path) {
        return "i=0; while [ ! -e '" + path.toUtf8() +
               "' ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); done\n";
    }
    QString probesPath() const { return fake->locations->root() + QStringLiteral("/probes"); }
    QByteArray probes() const {
        QFile f(probesPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString capturePath() const { return fake->locations->root() + QStringLiteral("/capture"); }

    static QByteArray golden(const QByteArray& boundary, const QByteArray& wav, const QByteArray& language) {
        QByteArray b = "--" + boundary + "\r\n" +
                       "Content-Disposition: form-data; name=\"file\"; filename=\"recording.wav\"\r\n" +
                       "Content-Type: audio/wav\r\n\r\n" + wav + "\r\n" + "--" + boundary + "\r\n" +
                       "Content-Disposition: form-data; name=\"model\"\r\n\r\n" + "whisper-large-v3\r\n" +
                       "--" + boundary + "\r\n" +
                       "Content-Disposition: form-data; name=\"response_format\"\r\n\r\n" + "text\r\n";
        if (!language.isEmpty())
            b += "--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"language\"\r\n\r\n" +
                 language + "\r\n";
        return b + "--" + boundary + "--\r\n";
    }

  private slots:
    void initTestCase() { fake = std::make_unique<FakePlatform>(); }
    void cleanupTestCase() { fake.reset(); }
    void init() {
        server = std::make_unique<LocalHttpServer>();
        Endpoints::get().groq = server->url();
        settings().setSttProvider(QStringLiteral("groq"));
        settings().setGroqApiKey(QStringLiteral("gsk_test"));
        service.groqTimeout = 30s;
        service.groqTimeLimit = 1800s;
        QFile::remove(LocalSetupService::shared().venvPythonPath());
        // Gone, and with it what a probe learnt of the one that was there.
        QVERIFY(!LocalSetupService::shared().isSpeechEngineInstalled());
        QFile::remove(capturePath());
        QFile::remove(probesPath());
    }
    void cleanup() {
        server.reset();
        QVERIFY2(leftoverWavs().isEmpty(), qPrintable(leftoverWavs().join(' ')));
    }

    void groqUploadIsByteExact_data() {
        QTest::addColumn<QByteArray>("wav");
        QTest::addColumn<std::optional<QString>>("language");
        QTest::addColumn<QByteArray>("sentLanguage");
        QTest::newRow("no language") << kWav << std::optional<QString>() << QByteArray();
        QTest::newRow("auto") << kWav << std::optional<QString>("auto") << QByteArray();
        QTest::newRow("empty code") << kWav << std::optional<QString>("") << QByteArray();
        QTest::newRow("de") << kWav << std::optional<QString>("de") << QByteArray("de");
        QTest::newRow("0-byte WAV") << QByteArray() << std::optional<QString>("de") << QByteArray("de");
    }
    void groqUploadIsByteExact() {
        QFETCH(QByteArray, wav);
        QFETCH(std::optional<QString>, language);
        QFETCH(QByteArray, sentLanguage);
        server->enqueue({200, "ok"});
        auto out = runTask(service.transcribe(wav, language));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));

        QCOMPARE(server->requests().size(), 1);
        const LocalHttpRequest& r = server->requests().first();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QByteArray("/openai/v1/audio/transcriptions"));
        QCOMPARE(r.header("authorization"), QByteArray("Bearer gsk_test"));
        const QByteArray contentType = r.header("content-type");
        QVERIFY(contentType.startsWith("multipart/form-data; boundary="));
        const QByteArray boundary = contentType.mid(int(strlen("multipart/form-data; boundary=")));
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                     .match(QString::fromLatin1(boundary))
                     .hasMatch(),
                 boundary.constData());
        QCOMPARE(r.body, golden(boundary, wav, sentLanguage));
        QCOMPARE(GroqSpeechToText::requestBody("B", recording(wav), "whisper-large-v3", language),
                 golden("B", wav, sentLanguage));
    }

    void eachUploadHasItsOwnBoundary() {
        server->enqueue({200, "a"});
        server->enqueue({200, "b"});
        QVERIFY(runTask(service.transcribe(kWav)).ok());
        QVERIFY(runTask(service.transcribe(kWav)).ok());
        QCOMPARE(server->requests().size(), 2);
        QVERIFY(server->requests()[0].header("content-type") != server->requests()[1].header("content-type"));
    }

    void groqRepliesAndStatuses_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("200, trailing line feed") << 200 << QByteArray("Hallo Welt.\n") << "Hallo Welt."
                                                 << "";
        QTest::newRow("200, white space only") << 200 << QByteArray(" \n\t\r\n ") << ""
                                               << "";
        QTest::newRow("200, not UTF-8") << 200 << QByteArray("caf\xe9") << ""
                                        << "";
        QTest::newRow("200, UTF-8 kept") << 200
                                         << QByteArray("  Gr\xc3\xbc\xc3\x9f"
                                                       "e ")
                                         << "Grüße"
                                         << "";
        QTest::newRow("401 with body")
            << 401 << QByteArray("{\"error\":{\"message\":\"Invalid API Key\"}}") << ""
            << "Groq API error: {\"error\":{\"message\":\"Invalid API Key\"}}";
        QTest::newRow("500, not UTF-8") << 500 << QByteArray("\xff\xfe") << ""
                                        << "Groq API error: Unknown error";
        QTest::newRow("429, empty body") << 429 << QByteArray() << ""
                                         << "Groq API error: ";
    }
    void groqRepliesAndStatuses() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QFETCH(QString, error);
        server->enqueue({status, body});
        compareOutcome<TranscriberError>(runTask(service.transcribe(kWav, QStringLiteral("de"))), text,
                                         error);
    }

    void keys_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty") << QString() << false << "No Groq API key configured";
        QTest::newRow("line break")
            << QStringLiteral("gsk_a\r\nX-Evil: 1") << false
            << "Groq API error: the API key contains a line break; enter it again in Settings";
        QTest::newRow("spaces and non-ASCII") << QStringLiteral("gsk é ü x") << true << "";
    }
    void keys() {
        QFETCH(QString, key);
        QFETCH(bool, sent);
        QFETCH(QString, error);
        settings().setGroqApiKey(key);
        server->enqueue({200, "text"});
        auto out = runTask(service.transcribe(kWav));
        QCOMPARE(server->requests().size(), sent ? 1 : 0);
        if (sent) {
            QVERIFY2(out.ok(), qPrintable(out.errorText()));
            QCOMPARE(server->requests().first().header("authorization"), "Bearer " + key.toUtf8());
        } else {
            QCOMPARE(out.errorText(), error);
        }
        QVERIFY(!fake->readLog().contains(QStringLiteral("gsk")));
    }

    void transportFailuresPassThrough_data() {
        QTest::addColumn<QString>("peer");
        QTest::newRow("silent server, idle timeout") << "silent";
        QTest::newRow("nothing listening") << "none";
        // A byte now and then never trips the idle timeout.
        QTest::newRow("trickling server, time limit") << "trickle";
    }
    void transportFailuresPassThrough() {
        QFETCH(QString, peer);
        if (peer == "silent") {
            server->enqueue(LocalHttpResponse::never());
            service.groqTimeout = 250ms;
        } else if (peer == "trickle") {
            server->enqueue(LocalHttpResponse::trickle(200, "x", 100));
            service.groqTimeLimit = 1s;
        } else {
            server.reset();
        }
        auto out = runTask(service.transcribe(kWav));
        const auto e = out.failedWith<NetworkError>();
        QVERIFY2(e, qPrintable(out.errorText()));
        QCOMPARE(e->kind(), peer == "none" ? NetworkError::Kind::Refused : NetworkError::Kind::Timeout);
        const QString d = e->errorDescription().toLower();
        QVERIFY(d.contains("network") || d.contains("connection"));
        QCOMPARE(TranscriberService::shared().groqTimeout, 30000ms); // the shipped value
        if (peer == "trickle") QTRY_COMPARE_WITH_TIMEOUT(server->streamsEnded().size(), 1, 60000);
    }

    void providerIsChosenAtEachCall_data() {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<bool>("local");
        QTest::newRow("groq") << "groq" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("misspelt") << "lokal" << false;
        QTest::newRow("case differs") << "Local" << false;
        QTest::newRow("local, no Groq key needed") << "local" << true;
    }
    void providerIsChosenAtEachCall() {
        QFETCH(QString, provider);
        QFETCH(bool, local);
        settings().setSttProvider(provider);
        if (local) settings().setGroqApiKey(QString());
        installInterpreter("#!/bin/sh\necho from-local\n");
        server->enqueue({200, "from-groq"});
        auto out = runTask(service.transcribe(kWav));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(*out.value, local ? QStringLiteral("from-local") : QStringLiteral("from-groq"));
        QCOMPARE(server->requests().size(), local ? 0 : 1);
    }

    // The child's arguments, its WAV, and its exit: a fake interpreter records
    // what it got and answers as the row says.
    void localRunOutcomes_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("text, exit 0") << QByteArray("printf '  Hallo Welt\\n\\n'; exit 0") << "Hallo Welt"
                                      << "";
        QTest::newRow("empty, exit 0") << QByteArray("exit 0") << ""
                                       << "";
        QTest::newRow("text, exit 1") << QByteArray("echo partial; exit 1") << "partial"
                                      << "";
        QTest::newRow("empty, exit 2") << QByteArray("echo noise >&2; exit 2") << ""
                                       << "Local transcription error: faster-whisper failed (exit 2)";
        QTest::newRow("killed by a signal") << QByteArray("kill -9 $$") << ""
                                            << "Local transcription error: faster-whisper failed (exit 9)";
        QTest::newRow("not UTF-8, exit 0") << QByteArray("printf 'caf\\351'; exit 0") << ""
                                           << "";
        QTest::newRow("stderr is not the transcript") << QByteArray("echo oops >&2; echo text") << "text"
                                                      << "";
    }
    void localRunOutcomes() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, text);
        QFETCH(QString, error);
        settings().setSttProvider(QStringLiteral("local"));
        const QByteArray capture = capturePath().toUtf8();
        installInterpreter("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" \"$3\" > '" + capture +
                           ".args'\nprintf '%s' \"$2\" > '" + capture + ".script'\ncat \"$3\" > '" + capture +
                           ".wav'\n" + answer + "\n");
        compareOutcome<TranscriberError>(runTask(service.transcribe(kWav, QStringLiteral("de"))), text,
                                         error);
        if (QTest::currentTestFailed()) return;

        QFile args(capturePath() + ".args");
        QVERIFY(args.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = args.readAll().split('\n');
        QCOMPARE(lines.value(0), QByteArray("3"));
        QCOMPARE(lines.value(1), QByteArray("-c"));
        const QString wavPath = QString::fromUtf8(lines.value(2));
        QCOMPARE(QFileInfo(wavPath).path(), tempDir());
        QVERIFY2(QRegularExpression(QStringLiteral("^brindlewave_[0-9A-F-]{36}\\.wav$"))
                     .match(QFileInfo(wavPath).fileName())
                     .hasMatch(),
                 qPrintable(wavPath));
        QFile script(capturePath() + ".script");
        QVERIFY(script.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(script.readAll()),
                 LocalWhisperSpeechToText::script(QStringLiteral("large-v3-turbo"), QStringLiteral("de")));
        QFile wav(capturePath() + ".wav");
        QVERIFY(wav.open(QIODevice::ReadOnly));
        QCOMPARE(wav.readAll(), kWav);
        QVERIFY(!QFile::exists(wavPath));
    }

    void wavIsPrivateWhileTheChildRuns() {
        settings().setSttProvider(QStringLiteral("local"));
        installInterpreter("#!/bin/sh\nstat -c %a \"$3\"\n");
        auto out = runTask(service.transcribe(kWav));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(*out.value, QStringLiteral("600"));
    }

    // The language reaches Python as the very string given, whatever it holds:
    // a real interpreter runs the script against a stand-in faster_whisper module.
    void languageIsAPythonStringNeverCode_data() {
        QTest::addColumn<std::optional<QString>>("language");
        QTest::addColumn<QByteArray>("seen");
        QTest::newRow("none") << std::optional<QString>() << QByteArray("None");
        QTest::newRow("auto") << std::optional<QString>("auto") << QByteArray("None");
        QTest::newRow("de") << std::optional<QString>("de") << QByteArray("de");
        QTest::newRow("quote and code")
            << std::optional<QString>("de', __import__('os').system('touch PWNED'), '")
            << QByteArray("de', __import__('os').system('touch PWNED'), '");
        QTest::newRow("line break and backslash")
            << std::optional<QString>("de\n)\nimport os; os.system('touch PWNED')#\\")
            << QByteArray("de\n)\nimport os; os.system('touch PWNED')#\\");
        QTest::newRow("double quotes, tab, non-ASCII, control")
            << std::optional<QString>(QString::fromUtf8("\"d\te\" \xc3\xa9 \xf0\x9f\x98\x80 \x01\x7f"))
            << QByteArray("\"d\te\" \xc3\xa9 \xf0\x9f\x98\x80 \x01\x7f");
    }
    void languageIsAPythonStringNeverCode() {
        QFETCH(std::optional<QString>, language);
        QFETCH(QByteArray, seen);
        if (!QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable()) QSKIP("needs /usr/bin/python3");
        const QString moduleDir = fake->locations->root() + QStringLiteral("/pymod");
        QDir().mkpath(moduleDir);
        QFile module(moduleDir + QStringLiteral("/faster_whisper.py"));
        QVERIFY(module.open(QIODevice::WriteOnly | QIODevice::Truncate));
        module.write("class Segment:\n"
                     "    def __init__(self, text): self.text = text\n"
                     "class WhisperModel:\n"
                     "    def __init__(self, name, device, compute_type):\n"
                     "        assert (name, device, compute_type) == ('large-v3-turbo', 'auto', 'auto')\n"
                     "    def transcribe(self, path, language):\n"
                     "        seen = 'None' if language is None else language.encode('utf-8').hex()\n"
                     "        return iter([Segment(seen[:4]), Segment(seen[4:])]), None\n");
        module.close();
        installInterpreter("#!/bin/sh\ncd '" + fake->locations->root().toUtf8() + "'\nPYTHONPATH='" +
                           moduleDir.toUtf8() + "' exec /usr/bin/python3 \"$@\"\n");
        settings().setSttProvider(QStringLiteral("local"));

        auto out = runTask(service.transcribe(kWav, language));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(out.value->toLatin1(), seen == "None" ? seen : seen.toHex());
        QVERIFY(!QFile::exists(fake->locations->root() + QStringLiteral("/PWNED")));
    }

    void localFailuresBeforeTheRun_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("error");
        QTest::newRow("no interpreter") << "none"
                                        << "Local mode not set up. Open Settings → General.";
        QTest::newRow("interpreter not executable") << "noexec"
                                                    << "Local mode not set up. Open Settings → General.";
        // Half made: Settings says "not installed yet" once the probe has failed.
        QTest::newRow("interpreter failed its probe") << "noengine"
                                                      << "Local mode not set up. Open Settings → General.";
        // The first dictation after a launch, before Settings was opened, asks the probe itself.
        QTest::newRow("interpreter not probed yet, fails the probe")
            << "unprobed"
            << "Local mode not set up. Open Settings → General.";
        QTest::newRow("interpreter cannot start") << "badshebang"
                                                  << "";
        QTest::newRow("temporary folder missing") << "notemp"
                                                  << "Could not create the temporary recording: ";
    }
    void localFailuresBeforeTheRun() {
        QFETCH(QString, setup);
        QFETCH(QString, error);
        settings().setSttProvider(QStringLiteral("local"));
        if (setup == "noexec") installInterpreter("#!/bin/sh\necho x\n", false);
        if (setup == "badshebang" || setup == "notemp") {
            // Probed whole, then replaced by one that cannot start.
            installInterpreter("#!/bin/sh\necho x\n");
            QCOMPARE(runTask(LocalSetupService::shared().speechEngineMayRun()).value, true);
            installInterpreter("#!/nonexistent/interpreter\n");
        }
        if (setup == "notemp") QVERIFY(QDir(tempDir()).removeRecursively());
        if (setup == "noengine" || setup == "unprobed")
            installInterpreter("#!/bin/sh\necho ran >> '" + capturePath().toUtf8() + "'\nexit 1\n", true,
                               false);
        if (setup == "noengine") {
            LocalSetupService& local = LocalSetupService::shared();
            QSignalSpy checked(&local, &LocalSetupService::installChecked);
            QVERIFY(local.isSpeechEngineInstalled()); // not probed yet
            QVERIFY(checked.wait());
            QVERIFY(!local.isSpeechEngineInstalled());
        }
        auto out = runTask(service.transcribe(kWav));
        if (setup == "notemp") QVERIFY(QDir().mkpath(tempDir()));
        QVERIFY(!out.ok());
        if (setup == "none" || setup == "noexec" || setup == "noengine" || setup == "unprobed") {
            const auto e = out.failedWith<TranscriberError>();
            QVERIFY2(e, qPrintable(out.errorText()));
            QCOMPARE(e->errorCase(), TranscriberError::Case::localNotSetup);
            QCOMPARE(e->errorDescription(), error);
            // One probe, whoever asked first; the engine never ran.
            const bool placed = setup == "noengine" || setup == "unprobed";
            QCOMPARE(probes(), QByteArray(placed ? "probe\n" : ""));
            QVERIFY(!QFile::exists(capturePath()));
        } else {
            const auto e = out.failedWith<SystemError>();
            QVERIFY2(e, qPrintable(out.errorText()));
            QCOMPARE(e->kind(), setup == "notemp" ? SystemError::Kind::File : SystemError::Kind::Process);
            QVERIFY2(e->errorDescription().startsWith(error) && !e->errorDescription().isEmpty(),
                     qPrintable(e->errorDescription()));
        }
    }

    // The first dictation waits for the probe only so long; a probe that
    // answers while the engine runs names the environment's state when the
    // engine fails. The run opens the probe's gate, and ends once the probe
    // has answered.
    void probeAnsweringDuringTheRun_data() {
        QTest::addColumn<bool>("engine");
        QTest::addColumn<QString>("error");
        QTest::newRow("half made") << false << "Local mode not set up. Open Settings → General.";
        QTest::newRow("whole") << true << "Local transcription error: faster-whisper failed (exit 1)";
    }
    void probeAnsweringDuringTheRun() {
        QFETCH(bool, engine);
        QFETCH(QString, error);
        settings().setSttProvider(QStringLiteral("local"));
        LocalSetupService& local = LocalSetupService::shared();
        const auto waitLimit = std::exchange(local.probeWaitLimit, 50ms);
        auto restore = qScopeGuard([&] { local.probeWaitLimit = waitLimit; });
        const QString probeGate = capturePath() + QStringLiteral(".probe-gate"),
                      runGate = capturePath() + QStringLiteral(".run-gate");
        QFile::remove(probeGate);
        QFile::remove(runGate);
        installInterpreter("#!/bin/sh\ntouch '" + probeGate.toUtf8() + "'\n" + waitForFile(runGate) +
                               "exit 1\n",
                           true, engine, probeGate);
        const QMetaObject::Connection answered =
            connect(&local, &LocalSetupService::installChecked, this, [&] {
                QFile gate(runGate);
                QVERIFY(gate.open(QIODevice::WriteOnly));
            });
        auto out = runTask(service.transcribe(kWav));
        disconnect(answered);
        QVERIFY(QFile::exists(runGate)); // the engine ran past the probe's wait
        compareOutcome<TranscriberError>(out, QString(), error);
        QCOMPARE(probes(), QByteArray("probe\n"));
    }

    // A long recording: the body is built in one allocation holding the one
    // copy of the samples, and a large upload arrives intact over loopback.
    void largeRecordings() {
        QByteArray wav(200 * 1024 * 1024, '\0');
        for (qsizetype i = 0; i < wav.size(); i += 4096)
            wav[i] = char(i >> 12);
        {
            const QByteArray body =
                GroqSpeechToText::requestBody("B", recording(wav), "whisper-large-v3", QStringLiteral("de"));
            const QByteArray expected = golden("B", {}, "de");
            QCOMPARE(body.size(), expected.size() + wav.size());
            QCOMPARE(body.capacity(), body.size());
            const qsizetype head = expected.indexOf("\r\n\r\n") + 4;
            QVERIFY(memcmp(body.constData() + head, wav.constData(), size_t(wav.size())) == 0);
            QVERIFY(body.startsWith(expected.left(head)) && body.endsWith(expected.mid(head)));
        }
        wav.truncate(32 * 1024 * 1024);
        server->enqueue({200, "long"});
        auto out = runTask(service.transcribe(wav));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(*out.value, QStringLiteral("long"));
        const QByteArray boundary = server->requests().first().header("content-type").split('=').value(1);
        QVERIFY(server->requests().first().body == golden(boundary, wav, {}));
    }
};

QTEST_MAIN(TestTranscriber)
#include "tst_transcriber.moc"
