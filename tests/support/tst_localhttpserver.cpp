/*
 * Tests LocalHttpServer over loopback sockets by writing raw HTTP bytes, then checking both the
 * reply and what the server recorded. The cases cover a queued answer, the 404 once the queue is
 * empty, a handler answering after that, chunked streams that stop at a byte limit or when the
 * client leaves, a trickle that ends only on close, and an answer that never comes.
 */
#include "LocalHttpServer.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

// The test server itself, driven with raw bytes, so client tests can trust what it records.
class TestLocalHttpServer : public QObject {
    Q_OBJECT

    // Both ends run on this thread, so wait by turning the event loop, never by blocking.
    static QByteArray exchange(LocalHttpServer& server, const QList<QByteArray>& pieces) {
        QTcpSocket s;
        QByteArray got;
        connect(&s, &QTcpSocket::readyRead, &s, [&] { got += s.readAll(); });
        s.connectToHost(QHostAddress::LocalHost, server.port());
        // Returns a marker text instead of failing, so the caller's check on the reply shows what
        // went wrong.
        if (!QTest::qWaitFor([&] { return s.state() == QAbstractSocket::ConnectedState; }, 5000))
            return "no connection";
        for (const QByteArray& p : pieces) {
            s.write(p);
            // The short pause makes it likely that the server reads each piece separately, so it
            // must join a request split mid-header or mid-body.
            QTest::qWait(5);
        }
        (void)QTest::qWaitFor([&] { return s.state() == QAbstractSocket::UnconnectedState; }, 5000);
        // Picks up bytes that arrived after the last readyRead was handled.
        return got + s.readAll();
    }

  private slots:
    void recordsRequestsAndAnswersInOrder_data() {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QByteArray>("body");
        // The header name itself is split across two pieces, and the body across two writes.
        QTest::newRow("content-length, split")
            << QList<QByteArray>{"POST /p?x=1 HTTP/1.1\r\nHost: a\r\nContent-", "Length: 5\r\n\r\nhe", "llo"}
            << QByteArray("hello");
        // Chunk sizes are hex, 3 + 2 = 5 bytes; the ";e=1" extension and the "X-T" trailer must
        // not end up in the body.
        QTest::newRow("chunked with extension and trailer")
            << QList<QByteArray>{"POST /p?x=1 HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3;e=1\r\nhel\r\n",
                                 "2\r\nlo\r\n0\r\nX-T: 1\r\n\r\n"}
            << QByteArray("hello");
        // Neither Content-Length nor chunking, so the recorded body is empty.
        QTest::newRow("no body") << QList<QByteArray>{"POST /p?x=1 HTTP/1.1\r\n\r\n"} << QByteArray();
    }
    void recordsRequestsAndAnswersInOrder() {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QByteArray, body);
        LocalHttpServer server;
        server.enqueue({401, "first", {{"X-A", "1"}}});
        QSignalSpy spy(&server, &LocalHttpServer::requestReceived);
        const QByteArray reply = exchange(server, pieces);
        QVERIFY2(reply.startsWith("HTTP/1.1 401 "), reply.constData());
        QVERIFY(reply.contains("\r\nX-A: 1\r\n"));
        // The body "first" must follow the header block's blank line directly.
        QVERIFY(reply.endsWith("\r\n\r\nfirst"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests()[0].method, QByteArray("POST"));
        QCOMPARE(server.requests()[0].path, QByteArray("/p?x=1"));
        QCOMPARE(server.requests()[0].body, body);

        // Queue empty now: a scripted 404.
        QVERIFY(exchange(server, {"GET / HTTP/1.1\r\n\r\n"}).startsWith("HTTP/1.1 404 "));
        // With a handler set, it answers each request; here the body echoes the request path.
        server.setHandler([](const LocalHttpRequest& r) { return LocalHttpResponse(200, r.path); });
        QVERIFY(exchange(server, {"GET /echo HTTP/1.1\r\n\r\n"}).endsWith("\r\n\r\n/echo"));
        // All three requests are recorded, including the one answered 404.
        QCOMPARE(server.requests().size(), 3);
    }

    // An endless answer streams chunks until its limit, then ends its body
    // properly; a client that closes first stops it there.
    void endlessResponseStreamsUntilItsLimitOrTheClientCloses_data() {
        QTest::addColumn<QByteArray>("piece");
        QTest::addColumn<qint64>("closeAfter"); // bytes read before closing; -1 reads to the end
        QTest::newRow("small pieces to the limit") << QByteArray("{\"status\":\"pulling\"}\n") << qint64(-1);
        QTest::newRow("large pieces to the limit") << QByteArray(100000, 'x') << qint64(-1);
        // 1 MiB read in 64 KiB pieces is well under the 8 MiB limit.
        QTest::newRow("client closes") << QByteArray(64 << 10, 'x') << qint64(1 << 20);
    }
    void endlessResponseStreamsUntilItsLimitOrTheClientCloses() {
        QFETCH(QByteArray, piece);
        QFETCH(qint64, closeAfter);
        constexpr qint64 limit = 8 << 20;
        LocalHttpServer server;
        server.enqueue(LocalHttpResponse::endless(200, piece, limit));
        QTcpSocket s;
        QByteArray head;
        qint64 got = 0;
        QByteArray tail; // the last bytes seen
        connect(&s, &QTcpSocket::readyRead, &s, [&] {
            const QByteArray in = s.readAll();
            // Only the first read is searched for the end of the header block.
            if (head.isEmpty()) head = in.left(in.indexOf("\r\n\r\n"));
            got += in.size();
            // Keeping the last 16 bytes across reads still catches the final "0" chunk when it is
            // split between two reads.
            tail = (tail + in).right(16);
            // abort() drops the connection at once, as a client that gives up would.
            if (closeAfter >= 0 && got >= closeAfter) s.abort();
        });
        s.connectToHost(QHostAddress::LocalHost, server.port());
        QTRY_COMPARE(s.state(), QAbstractSocket::ConnectedState);
        s.write("GET /stream HTTP/1.1\r\n\r\n");
        // streamsEnded() holds the body bytes each ended stream sent; 60 s leaves room to move 8
        // MiB over loopback.
        QTRY_COMPARE_WITH_TIMEOUT(server.streamsEnded().size(), 1, 60000);
        QVERIFY2(head.startsWith("HTTP/1.1 200 "), head.constData());
        QVERIFY(head.toLower().contains("transfer-encoding: chunked"));
        if (closeAfter < 0) {
            QCOMPARE(server.streamsEnded().first(), limit);
            QTRY_COMPARE(s.state(), QAbstractSocket::UnconnectedState);
            // The last chunk "0" and the empty trailer end the chunked body.
            QVERIFY(tail.endsWith("\r\n0\r\n\r\n"));
        } else {
            // Stopped by the client, the stream counted fewer bytes than the limit.
            QVERIFY(server.streamsEnded().first() < limit);
        }
    }

    // A trickle sends its piece now and then and never ends by itself: the
    // client's close stops it.
    void trickleGoesOnUntilTheClientCloses() {
        LocalHttpServer server;
        server.enqueue(LocalHttpResponse::trickle(200, "x", 20));
        QTcpSocket s;
        QByteArray got;
        connect(&s, &QTcpSocket::readyRead, &s, [&] { got += s.readAll(); });
        s.connectToHost(QHostAddress::LocalHost, server.port());
        QTRY_COMPARE(s.state(), QAbstractSocket::ConnectedState);
        s.write("GET / HTTP/1.1\r\n\r\n");
        // Each piece arrives as the one-byte chunk "1\r\nx\r\n"; three of them show the trickle
        // keeps going.
        QTRY_VERIFY_WITH_TIMEOUT(got.count("\r\n1\r\nx\r\n") >= 3, 30000);
        QVERIFY2(got.startsWith("HTTP/1.1 200 "), got.constData());
        QVERIFY(got.toLower().contains("transfer-encoding: chunked"));
        // No last chunk yet: the trickle has not ended its body.
        QVERIFY(!got.contains("\r\n0\r\n"));
        QVERIFY(server.streamsEnded().isEmpty());
        s.abort();
        // Only the client's abort ends the stream, which is then counted.
        QTRY_COMPARE(server.streamsEnded().size(), 1);
        // At least the three one-byte pieces already seen were counted.
        QVERIFY(server.streamsEnded().first() >= 3);
    }

    void silentResponseKeepsTheConnectionOpen() {
        LocalHttpServer server;
        server.enqueue(LocalHttpResponse::never());
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, server.port());
        QTRY_COMPARE(s.state(), QAbstractSocket::ConnectedState);
        s.write("GET / HTTP/1.1\r\n\r\n");
        QTRY_COMPARE(server.requests().size(), 1);
        // 100 ms of quiet shows the server neither answered nor closed.
        QTest::qWait(100);
        QCOMPARE(s.bytesAvailable(), 0);
        QCOMPARE(s.state(), QAbstractSocket::ConnectedState);
        // The server still holds the connection open too.
        QCOMPARE(server.connectionCount(), 1);
    }
};

QTEST_MAIN(TestLocalHttpServer)
#include "tst_localhttpserver.moc"
