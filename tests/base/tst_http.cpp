#include "FakePlatform.h"
#include "LocalHttpServer.h"
#include "TaskRunner.h"
#include "base/Http.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace std::chrono_literals;

class TestHttp : public QObject {
    Q_OBJECT

    static HttpRequest requestFor(const QString& url) { return {QUrl(url), {}}; }

  private slots:
    void postSendsBodyAndHeadersAndReadsReplyWhole() {
        LocalHttpServer server;
        const QByteArray replyBody(300000, 'r'); // larger than one read
        server.enqueue({201, replyBody, {{"X-Answer", "yes"}}});
        HttpRequest req = requestFor(server.url() + QStringLiteral("/a/b?q=1&r=%20"));
        req.headers = {{"Content-Type", "text/plain"}, {"X-Key", "k \xc3\xa9y"}};
        QByteArray body(1 << 20, '\0');
        for (int i = 0; i < body.size(); ++i)
            body[i] = char(i * 7);

        auto out = runTask(Http::send(req, "POST", body, 5s));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(out.value->status, 201);
        QCOMPARE(out.value->body, replyBody);
        QCOMPARE(out.value->headers.value("x-answer"), QByteArray("yes"));

        QCOMPARE(server.requests().size(), 1);
        const LocalHttpRequest& r = server.requests().first();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QByteArray("/a/b?q=1&r=%20"));
        QCOMPARE(r.header("content-type"), QByteArray("text/plain"));
        QCOMPARE(r.header("x-key"), QByteArray("k \xc3\xa9y"));
        QCOMPARE(r.body, body);
    }

    void errorStatusIsAReplyNotAFailure_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("401") << 401 << QByteArray("{\"error\":\"bad key\"}");
        QTest::newRow("404 empty") << 404 << QByteArray();
        QTest::newRow("500") << 500 << QByteArray("oops");
    }
    void errorStatusIsAReplyNotAFailure() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        LocalHttpServer server;
        server.enqueue({status, body});
        auto out = runTask(Http::send(requestFor(server.url() + QStringLiteral("/x")), "GET", {}, 5s));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(out.value->status, status);
        QCOMPARE(out.value->body, body);
        QCOMPARE(server.requests().first().method, QByteArray("GET"));
    }

    void transportFailuresNameTheNetworkOrConnection_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("kind");
        QTest::newRow("refused") << "refused" << int(NetworkError::Kind::Refused);
        QTest::newRow("dns") << "dns" << int(NetworkError::Kind::HostNotFound);
        QTest::newRow("silent peer") << "silent" << int(NetworkError::Kind::Timeout);
        QTest::newRow("peer closes at once") << "hangup" << -1;
    }
    void transportFailuresNameTheNetworkOrConnection() {
        QFETCH(QString, what);
        QFETCH(int, kind);
        LocalHttpServer silent;
        silent.enqueue(LocalHttpResponse::never());
        QTcpServer hangup;
        hangup.listen(QHostAddress::LocalHost, 0);
        connect(&hangup, &QTcpServer::newConnection, &hangup, [&] {
            while (QTcpSocket* s = hangup.nextPendingConnection())
                s->abort();
        });
        QString url;
        if (what == "refused") {
            QTcpServer probe; // a port that was free a moment ago and has no listener now
            probe.listen(QHostAddress::LocalHost, 0);
            url = QStringLiteral("http://127.0.0.1:%1/").arg(probe.serverPort());
        } else if (what == "dns") {
            url = QStringLiteral("http://no-such-host.invalid/");
        } else if (what == "silent") {
            url = silent.url() + QStringLiteral("/");
        } else {
            url = QStringLiteral("http://127.0.0.1:%1/").arg(hangup.serverPort());
        }

        auto out = runTask(Http::send(requestFor(url), "GET", {}, 300ms));
        QVERIFY(!out.ok());
        auto err = out.failedWith<NetworkError>();
        QVERIFY2(err, qPrintable(out.errorText()));
        if (kind >= 0) QCOMPARE(int(err->kind()), kind);
        const QString d = err->errorDescription().toLower();
        QVERIFY2(d.contains("network") || d.contains("connection"), qPrintable(d));
        QCOMPARE(QString::fromUtf8(err->what()), err->errorDescription());
        if (what == "silent") QCOMPARE(silent.requests().size(), 1);
    }

    // A pasted key with a line break would add a header of its own: nothing is sent.
    void headerWithALineBreakIsNeverSent() {
        LocalHttpServer server;
        HttpRequest req = requestFor(server.url() + QStringLiteral("/x"));
        req.headers = {{"x-api-key", "abc\r\nX-Injected: 1"}};
        auto out = runTask(Http::send(req, "POST", "{}", 5s));
        QVERIFY(!out.ok());
        QVERIFY(out.failedWith<NetworkError>());
        QVERIFY(out.errorText().contains(QStringLiteral("key")));
        QTest::qWait(50);
        QCOMPARE(server.requests().size(), 0);
    }
};

QTEST_MAIN(TestHttp)
#include "tst_http.moc"
