#include "FakePlatform.h"
#include "LocalHttpServer.h"
#include "base/Http.h"
#include "base/TerminationSignals.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Set in the copy of this program that plays the app: the server's address.
constexpr char serverVariable[] = "BRINDLEWAVE_TEST_QUIT_SERVER";

// What the app's requests went through, in order, as their callers saw it.
QStringList& told() {
    static QStringList list;
    return list;
}

QCoro::Task<QString> ask(QString url) {
    try {
        const HttpReply reply = co_await Http::send(HttpRequest(QUrl(url)), "POST", QByteArray("{}"),
                                                    HttpTimeouts(60s, 600s), 1 << 20);
        co_return QStringLiteral("answered %1").arg(reply.status);
    } catch (const NetworkError& e) {
        co_return e.errorDescription();
    }
}

// A chain of requests as a dictation makes them (fire and forget, one awaiting
// another): the second is made once the first has ended, as a fallback would be.
QCoro::Task<> dictation(QString url) {
    told() << co_await ask(url);
    told() << co_await ask(url);
}

// The app: a request held by a peer that never answers, then a quit, by a
// line on standard input (the app's Quit) or by SIGTERM. Prints what the
// requests' callers were told once the event loop is gone.
int playTheApp(int argc, char** argv, const QString& url) {
    QCoreApplication app(argc, argv);
    FakePlatform platform; // the log's clock and folder
    TerminationSignals::install();
    QSocketNotifier quitLine(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&quitLine, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    dictation(url);
    const int status = app.exec();
    std::printf("told: %s\n", qPrintable(told().join(QStringLiteral(" | "))));
    std::fflush(stdout);
    return status;
}

} // namespace

// A quit while a request waits on a peer ends the request at once: its caller
// is resumed with a failure and runs to its end, so nothing of it is left
// behind (the sanitizer build counts a suspended coroutine as a leak), and a
// request its caller makes after that fails at once too.
class TestQuitWithRequest : public QObject {
    Q_OBJECT

  private slots:
    void quitEndsTheRequest_data() {
        QTest::addColumn<bool>("bySignal");
        QTest::newRow("Quit") << false;
        QTest::newRow("SIGTERM") << true;
    }
    void quitEndsTheRequest() {
        QFETCH(bool, bySignal);
        LocalHttpServer server;
        server.setHandler([](const LocalHttpRequest&) { return LocalHttpResponse::never(); });
        QProcess app;
        const auto end = qScopeGuard([&] {
            if (app.state() != QProcess::NotRunning) {
                app.kill();
                app.waitForFinished();
            }
        });
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(serverVariable), server.url());
        // Qt's network thread may quit before it has run the events that let
        // go of an ended request's objects of its own (made inside Qt, so
        // the stack of each starts there): that is Qt's to mend. What this
        // test is after, a caller left suspended, is made from our frames.
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        QFile suppressions(scratch.filePath(QStringLiteral("lsan.supp")));
        QVERIFY(suppressions.open(QIODevice::WriteOnly));
        suppressions.write("leak:libQt6Core.so\nleak:libQt6Network.so\n");
        suppressions.close();
        env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") + suppressions.fileName() +
                                                       QStringLiteral(":print_suppressions=0"));
        app.setProcessEnvironment(env);
        app.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(app.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(server.heldCount() == 1 || app.state() == QProcess::NotRunning, 60000);
        QCOMPARE(server.heldCount(), 1);
        if (bySignal)
            app.terminate();
        else
            app.write("quit\n");
        // The peer still holds the request: the quit does not wait for it.
        QTRY_VERIFY_WITH_TIMEOUT(app.state() == QProcess::NotRunning, 120000);
        const QByteArray out = app.readAllStandardOutput(), err = app.readAllStandardError();
        QVERIFY2(!err.contains("LeakSanitizer") && !err.contains("AddressSanitizer"), err.constData());
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QVERIFY2(app.exitCode() == 0, err.constData());
        const QByteArray ended = "The network request was ended: the app is quitting";
        QCOMPARE(out.trimmed(), "told: " + ended + " | " + ended);
        QCOMPARE(server.requests().size(), 1);
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(serverVariable))
        return playTheApp(argc, argv, qEnvironmentVariable(serverVariable));
    QCoreApplication app(argc, argv);
    TestQuitWithRequest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quitwithrequest.moc"
