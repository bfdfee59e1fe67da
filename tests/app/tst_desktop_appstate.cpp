#include <QApplication>
#include <QClipboard>
#include <QTest>

#ifndef Q_MOC_RUN
#include "FakePlatform.h"
#include "LocalHttpServer.h"
#include "app/AppWiring.h"
#include "core/AppSettings.h"
#include "core/AppState.h"
#include "core/TranscriptionHistory.h"
#include "platform/Endpoints.h"
#endif

// One dictation through the shared controller and the services it is wired
// to: the recorder on the desktop's PulseAudio microphone (it only listens,
// the output volume is a fake), the two clients against a local HTTP server,
// the clipboard and the history store.
class TestDesktopAppState : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;
    std::shared_ptr<FakeSyntheticKeys> keys;
    std::shared_ptr<FakeOutputVolume> volume;
    std::unique_ptr<LocalHttpServer> server;

  private slots:
    void initTestCase() {
        fake = std::make_unique<FakePlatform>();
        AppWiring::install();
        keys = fake->syntheticKeys;
        volume = fake->volume;
        server = std::make_unique<LocalHttpServer>();
        Endpoints::get().groq = server->url();
        Endpoints::get().anthropic = server->url();
        AppSettings& s = AppSettings::shared();
        s.setGroqApiKey(QStringLiteral("gsk_test"));
        s.setAnthropicApiKey(QStringLiteral("sk-ant-test"));
        s.setLanguage(QStringLiteral("en"));
        s.setDimAudioWhileRecording(true);
        fake->workspace->frontmost = QStringLiteral("com.tinyspeck.slackmacgap");
    }
    void cleanupTestCase() {
        server.reset();
        fake.reset();
    }

    void dictationFromKeyDownToPastedText() {
        server->setHandler([](const LocalHttpRequest& r) {
            if (r.path.startsWith("/openai/v1/audio/transcriptions"))
                return LocalHttpResponse(200, "hello world\n");
            return LocalHttpResponse::json(200, R"({"content":[{"type":"text","text":"Hello, world!"}]})");
        });
        AppState& app = AppState::shared();
        app.startRecording();
        QVERIFY(app.isRecording());
        QCOMPARE(app.status(), AppState::Status::recording());
        QCOMPARE(volume->writes.size(), 1);                        // dimmed
        const QByteArray samples(3200 * int(sizeof(float)), '\0'); // 0.2 s from the microphone
        fake->audioInput->deliver(samples);
        app.stopAndProcess();
        QVERIFY(!app.isRecording());
        QCOMPARE(app.status(), AppState::Status::transcribing());
        QTRY_COMPARE_WITH_TIMEOUT(app.status().kind, AppState::Status::Kind::Done, 15000);

        QCOMPARE(server->requests().size(), 2);
        const QByteArray upload = server->requests().at(0).body;
        QVERIFY(upload.contains("RIFF"));
        QVERIFY(upload.contains(samples));
        QVERIFY(upload.contains("name=\"language\"\r\n\r\nen"));
        QVERIFY(server->requests().at(1).body.contains("hello world"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Hello, world!"));
        QCOMPARE(keys->calls, 1);
        QCOMPARE(volume->writes.size(), 2); // and restored
        QCOMPARE(volume->writes.last(), (QList<double>{0.5, 0.5}));
        const auto& entries = TranscriptionHistory::shared().entries();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().rawText, QStringLiteral("hello world"));
        QCOMPARE(entries.first().polishedText, QStringLiteral("Hello, world!"));
        QCOMPARE(entries.first().mode, QStringLiteral("casual"));
        QCOMPARE(app.status().wordCount, 2);
        QTRY_COMPARE(app.status(), AppState::Status::ready());
    }
};

QTEST_MAIN(TestDesktopAppState)
#include "tst_desktop_appstate.moc"
