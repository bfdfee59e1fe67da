#include "FakePlatform.h"
#include "FakeProgram.h"
#include "LocalHttpServer.h"
#include "TaskRunner.h"
#include "localsetup/LocalSetupService.h"
#include "platform/Endpoints.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTest>

using namespace std::chrono_literals;

class TestLocalSetupService : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;
    Endpoints savedEndpoints;

    QString root() const { return fake->locations->root(); }
    // A file the test writes under its private folder, executable unless told otherwise.
    QString file(const QString& name, const QByteArray& body, bool executable = true) {
        return writeFakeProgram(root() + QLatin1Char('/') + name, body, executable);
    }

  private slots:
    void init() {
        fake = std::make_unique<FakePlatform>();
        savedEndpoints = Endpoints::get();
    }
    void cleanup() {
        Endpoints::get() = savedEndpoints;
        fake.reset();
    }

    void locationsFollowTheApplicationSupportFolder() {
        LocalSetupService service;
        const QString support = fake->locations->appSupportDir();
        QCOMPARE(service.appSupportDir(), support);
        QVERIFY(QFileInfo(support).isDir()); // created with the service
        QCOMPARE(service.venvDir(), support + QStringLiteral("/venv"));
        QCOMPARE(service.venvPythonPath(), support + QStringLiteral("/venv/bin/python3"));
        QVERIFY(!QFile::exists(service.venvPythonPath())); // composed, never created
    }

    void firstExecutableCandidateWins() {
        LocalSetupService service;
        const QString missing = root() + QStringLiteral("/missing/python3");
        const QString plain = file(QStringLiteral("plain/python3"), "x", false);
        QDir().mkpath(root() + QStringLiteral("/dir/python3")); // a folder is searchable, not a program
        const QString dir = root() + QStringLiteral("/dir/python3");
        const QString good = file(QStringLiteral("good/python3"), "#!/bin/sh\n");
        const QString later = file(QStringLiteral("later/python3"), "#!/bin/sh\n");

        Endpoints::get().pythonCandidates = {missing, plain, dir, good, later};
        QCOMPARE(service.findPython(), std::optional<QString>(good));
        Endpoints::get().pythonCandidates = {missing, plain, dir};
        QCOMPARE(service.findPython(), std::nullopt);

        service.ollamaCandidates = {missing, later, good};
        QCOMPARE(service.findOllama(), std::optional<QString>(later));
        service.ollamaCandidates = {};
        QCOMPARE(service.findOllama(), std::nullopt);
        QCOMPARE(LocalSetupService::shared().ollamaCandidates,
                 QStringList({QStringLiteral("/usr/local/bin/ollama"), QStringLiteral("/usr/bin/ollama")}));
    }

    void ollamaProbe_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("running");
        QTest::newRow("200") << "200" << true;
        QTest::newRow("500") << "500" << false;
        QTest::newRow("404") << "404" << false;
        QTest::newRow("nothing listening") << "none" << false;
        QTest::newRow("silent") << "silent" << false;
    }
    void ollamaProbe() {
        QFETCH(QString, server);
        QFETCH(bool, running);
        LocalHttpServer http;
        if (server == "silent")
            http.enqueue(LocalHttpResponse::never());
        else
            http.enqueue(LocalHttpResponse::json(server.toInt(), R"({"models":[]})"));
        Endpoints::get().ollama = http.url();
        if (server == "none") {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            Endpoints::get().ollama = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        }
        LocalSetupService service;
        service.probeTimeout = 250ms;
        QCOMPARE(runTask(service.isOllamaRunning()).value, std::optional<bool>(running));
        if (server != "none") {
            QCOMPARE(http.requests().size(), 1);
            QCOMPARE(http.requests().first().method, QByteArray("GET"));
            QCOMPARE(http.requests().first().path, QByteArray("/api/tags"));
        }
    }

    void startOllamaDaemonRunsTheFirstProgramFound() {
        LocalSetupService service;
        const QString marker = root() + QStringLiteral("/started");
        const QString first =
            file(QStringLiteral("a/ollama"),
                 "#!/bin/sh\necho \"first $#:$1\" > '" + marker.toUtf8() + "'\necho noise; echo noise >&2\n");
        const QString second =
            file(QStringLiteral("b/ollama"), "#!/bin/sh\necho second > '" + marker.toUtf8() + "'\n");
        service.ollamaCandidates = {root() + QStringLiteral("/none/ollama"), first, second};
        service.startOllamaDaemon();
        const auto started = [&] {
            QFile f(marker);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        QTRY_COMPARE(started(), QByteArray("first 1:serve\n"));
        QVERIFY(fake->readLog().contains(QStringLiteral("LocalSetup: ollama serve started")));
    }

    void startOllamaDaemonWithoutAProgramOnlyLogs() {
        LocalSetupService service;
        service.ollamaCandidates = {root() + QStringLiteral("/none/ollama")};
        service.startOllamaDaemon();
        QVERIFY(fake->readLog().contains(
            QStringLiteral("LocalSetup: Ollama is not installed, nothing to start")));
        QVERIFY(fake->workspace->opened.isEmpty());
    }

    void runProcess_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<double>("timeout");
        QTest::addColumn<QString>("output");
        QTest::newRow("stdout and stderr merged in order")
            << QByteArray("echo a; sleep 0.05; echo b >&2; sleep 0.05; echo c; exit 4") << 120.0
            << "a\nb\nc\n";
        QTest::newRow("not UTF-8") << QByteArray("printf 'ok\\377'") << 120.0 << "";
        QTest::newRow("outlives its timeout") << QByteArray("echo early; exec sleep 30") << 0.3 << "early\n";
    }
    void runProcess() {
        QFETCH(QByteArray, script);
        QFETCH(double, timeout);
        QFETCH(QString, output);
        LocalSetupService service;
        const QString program = file(QStringLiteral("prog"), "#!/bin/sh\n" + script + "\n");
        QCOMPARE(runTask(service.runProcess(program, {}, timeout)).value, std::optional<QString>(output));
    }

    void runProcessLaunchFailureIsATextAnswer() {
        LocalSetupService service;
        for (const QString& program :
             {root() + QStringLiteral("/does/not/exist"), QStringLiteral("python3")}) {
            const auto out =
                runTask(service.runProcess(program, {QStringLiteral("-c"), QStringLiteral("print(1)")}));
            QVERIFY(out.ok());
            QVERIFY2(out.value->startsWith(QStringLiteral("Error: ")), qPrintable(*out.value));
        }
    }

    void largeMergedOutputIsCollectedWhole() {
        LocalSetupService service;
        const QString program =
            file(QStringLiteral("chatty"), "#!/bin/sh\nhead -c 6000000 /dev/zero | tr '\\0' e >&2\n");
        const auto out = runTask(service.runProcess(program, {}, 60));
        QCOMPARE(out.value->size(), 6000000);
    }
};

QTEST_MAIN(TestLocalSetupService)
#include "tst_localsetupservice.moc"
