/*
 * Exercises Http::send, sendParts, stream and probe against in-process LocalHttpServer peers, a
 * raw QTcpServer and a Python child process, driving each request task to its end with runTask or
 * startTask and then checking the reply's status, body and headers or the NetworkError's kind and
 * text. Data-driven slots pair a _data table with a test that reads its columns through QFETCH.
 * HttpTimeouts carries an idle timeout and an overall time limit; 0ms is passed where a test
 * expects no such timeout to end the exchange. Two helpers measure the cost of a flood: HeldBytes
 * samples heap use on its own thread, and Busy spins threads to load every core.
 */
#include "FakePlatform.h"
#include "LocalHttpServer.h"
#include "TaskRunner.h"
#include "base/Http.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own count of the heap bytes in use.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

using namespace std::chrono_literals;

namespace {

// The heap bytes in use, sampled on a thread of its own: their peak above
// what was in use at the start.
class HeldBytes {
  public:
    // start_, done_ and peak_ are declared before sampler_, so they are initialised before the
    // sampling thread starts and reads them.
    HeldBytes()
        : start_(inUse()), sampler_([this] {
              while (!done_) {
                  // Only the sampler thread writes peak_, so a plain load and store is enough.
                  // Since peak_ starts at 0, a heap that shrinks below the start never gives a
                  // negative peak. For example, 10 MB at the start and 14 MB now give 4 MB.
                  peak_ = std::max(peak_.load(), inUse() - start_);
                  std::this_thread::sleep_for(1ms);
              }
          }) {}
    ~HeldBytes() { stop(); }
    // Safe to call twice: after the first join the thread is no longer joinable, so the
    // destructor's call only returns the peak again.
    qint64 stop() {
        done_ = true;
        if (sampler_.joinable()) sampler_.join();
        return peak_;
    }

  private:
    // Under AddressSanitizer the sanitizer's own count is used. Otherwise glibc's mallinfo2 is
    // used: uordblks counts bytes in use from the arena and hblkhd counts bytes in mmapped blocks,
    // so large buffers are included too.
    static qint64 inUse() {
#if defined(__SANITIZE_ADDRESS__)
        return qint64(__sanitizer_get_current_allocated_bytes());
#else
        const struct mallinfo2 info = ::mallinfo2();
        return qint64(info.uordblks + info.hblkhd);
#endif
    }
    const qint64 start_;
    std::atomic<bool> done_{false};
    std::atomic<qint64> peak_{0};
    std::thread sampler_;
};

// Every core kept busy while it lives, when asked.
class Busy {
  public:
    // Starts at least two threads even when hardware_concurrency reports 0 (unknown) or 1.
    explicit Busy(bool on) {
        if (!on) return;
        for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
            threads_.emplace_back([this] {
                // volatile keeps the compiler from dropping the empty spin loop, so each thread
                // really occupies a core.
                volatile unsigned long spin = 0;
                while (!done_)
                    spin = spin + 1;
            });
    }
    ~Busy() { stop(); }
    // Clearing threads_ after the joins makes a second call, from the destructor, do nothing.
    void stop() {
        done_ = true;
        for (std::thread& t : threads_)
            t.join();
        threads_.clear();
    }

  private:
    std::atomic<bool> done_{false};
    std::vector<std::thread> threads_;
};

} // namespace

class TestHttp : public QObject {
    Q_OBJECT

    static HttpRequest requestFor(const QString& url) { return {QUrl(url), {}}; }

  private slots:
    // The 1 MiB request body holds the pattern i*7 truncated to char, so byte 37 holds 259 mod
    // 256, which is 3; any reordering or loss shows up in the final comparison.
    void postSendsBodyAndHeadersAndReadsReplyWhole() {
        LocalHttpServer server;
        const QByteArray replyBody(300000, 'r'); // larger than one read
        server.enqueue({201, replyBody, {{"X-Answer", "yes"}}});
        HttpRequest req = requestFor(server.url() + QStringLiteral("/a/b?q=1&r=%20"));
        req.headers = {{"Content-Type", "text/plain"}, {"X-Key", "k \xc3\xa9y"}};
        QByteArray body(1 << 20, '\0');
        for (int i = 0; i < body.size(); ++i)
            body[i] = char(i * 7);

        // The bound equals the reply size exactly, so this also shows that a reply at its bound is
        // accepted.
        auto out = runTask(Http::send(req, "POST", body, HttpTimeouts(30s, 0ms), replyBody.size()));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(out.value->status, 201);
        QCOMPARE(out.value->body, replyBody);
        // The server sent X-Answer, and the client reads it back as x-answer, so the header lookup
        // ignores case.
        QCOMPARE(out.value->headers.value("x-answer"), QByteArray("yes"));

        QCOMPARE(server.requests().size(), 1);
        const LocalHttpRequest& r = server.requests().first();
        QCOMPARE(r.method, QByteArray("POST"));
        // The path and query arrive as given, with %20 still encoded.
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
    // 401, 404 and 500 all come back as successful outcomes that carry the status and body; the
    // 404 row shows an empty body stays empty.
    void errorStatusIsAReplyNotAFailure() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        LocalHttpServer server;
        server.enqueue({status, body});
        auto out = runTask(Http::send(requestFor(server.url() + QStringLiteral("/x")), "GET", {},
                                      HttpTimeouts(30s, 0ms), 1 << 20));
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
        // -1 means this row checks no particular kind, only that a NetworkError describing the
        // network or the connection results.
        QTest::newRow("peer closes at once") << "hangup" << -1;
    }
    void transportFailuresNameTheNetworkOrConnection() {
        QFETCH(QString, what);
        QFETCH(int, kind);
        // Both failing peers are built for every row, and the url chosen below picks which one is
        // contacted.
        LocalHttpServer silent;
        silent.enqueue(LocalHttpResponse::never());
        QTcpServer hangup;
        hangup.listen(QHostAddress::LocalHost, 0);
        // Each accepted socket is aborted at once, so the client sees its connection reset before
        // any reply.
        connect(&hangup, &QTcpServer::newConnection, &hangup, [&] {
            while (QTcpSocket* s = hangup.nextPendingConnection())
                s->abort();
        });
        QString url;
        if (what == "refused") {
            // probe is destroyed at the end of this block, closing its port, so the connection
            // attempt is refused.
            QTcpServer probe; // a port that was free a moment ago and has no listener now
            probe.listen(QHostAddress::LocalHost, 0);
            url = QStringLiteral("http://127.0.0.1:%1/").arg(probe.serverPort());
        } else if (what == "dns") {
            // The .invalid top-level name is reserved and never resolves.
            url = QStringLiteral("http://no-such-host.invalid/");
        } else if (what == "silent") {
            url = silent.url() + QStringLiteral("/");
        } else {
            url = QStringLiteral("http://127.0.0.1:%1/").arg(hangup.serverPort());
        }

        // The 300 ms idle timeout makes the silent row end quickly as a timeout.
        auto out = runTask(Http::send(requestFor(url), "GET", {}, HttpTimeouts(300ms, 0ms), 1 << 20));
        QVERIFY(!out.ok());
        auto err = out.failedWith<NetworkError>();
        QVERIFY2(err, qPrintable(out.errorText()));
        if (kind >= 0) QCOMPARE(int(err->kind()), kind);
        const QString d = err->errorDescription().toLower();
        QVERIFY2(d.contains("network") || d.contains("connection"), qPrintable(d));
        // what() must hold the same text as errorDescription(), encoded as UTF-8.
        QCOMPARE(QString::fromUtf8(err->what()), err->errorDescription());
        // The silent peer did receive the request, so its timeout happened while waiting for the
        // reply, not while connecting.
        if (what == "silent") QCOMPARE(silent.requests().size(), 1);
    }

    // A reply is read only up to its bound, however it comes: announced, streamed
    // without end (the client stops it there), or with an error status. The
    // endless peer here stops by itself only at 64 MB.
    void replyPastItsBoundFails_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("parts");
        QTest::addColumn<qint64>("bound");
        QTest::addColumn<bool>("fits");
        // The 300000-byte reply passes with a bound of 300000 and fails with 299999, one byte
        // short.
        QTest::newRow("exactly the bound") << "sized" << false << qint64(300000) << true;
        QTest::newRow("announced, one byte over") << "sized" << false << qint64(299999) << false;
        QTest::newRow("endless") << "endless" << false << qint64(1 << 20) << false;
        QTest::newRow("endless error status") << "endless 500" << false << qint64(1 << 20) << false;
        QTest::newRow("endless, parts sent") << "endless" << true << qint64(1 << 20) << false;
    }
    void replyPastItsBoundFails() {
        QFETCH(QString, reply);
        QFETCH(bool, parts);
        QFETCH(qint64, bound);
        QFETCH(bool, fits);
        // 64 MiB is sixty-four times the 1 MiB bound, so a client that honours the bound stops
        // long before the peer would.
        constexpr qint64 endlessStop = 64 << 20;
        LocalHttpServer server;
        const QByteArray sized(300000, 's');
        if (reply == "sized")
            server.enqueue({200, sized});
        else
            server.enqueue(LocalHttpResponse::endless(reply.endsWith("500") ? 500 : 200,
                                                      QByteArray(64 << 10, 'e'), endlessStop));
        const HttpRequest req = requestFor(server.url() + QStringLiteral("/x"));
        auto out = parts ? runTask(Http::sendParts(req, "POST", {"a", "b"}, HttpTimeouts(30s, 0ms), bound))
                         : runTask(Http::send(req, "POST", "{}", HttpTimeouts(30s, 0ms), bound));
        if (fits) {
            QVERIFY2(out.ok(), qPrintable(out.errorText()));
            QCOMPARE(out.value->body, sized);
            return;
        }
        const auto err = out.failedWith<NetworkError>();
        QVERIFY2(err, qPrintable(out.errorText()));
        QCOMPARE(err->kind(), NetworkError::Kind::TooLarge);
        QCOMPARE(err->errorDescription(),
                 QStringLiteral("The server's reply was too large (over %1)").arg(Http::sizeText(bound)));
        if (reply != "sized") {
            // Waits up to a minute for the server to record that the stream ended once the client
            // gave up.
            QTRY_COMPARE_WITH_TIMEOUT(server.streamsEnded().size(), 1, 60000);
        }
    }

    // A peer in a process of its own that floods an endless chunked reply as
    // fast as the socket takes it, while the client's machine may be busy: the
    // bytes the process holds stay near the bound, and the exchange fails as
    // too large.
    void floodingPeerCostsNoMoreThanTheBound_data() {
        QTest::addColumn<bool>("busy");
        QTest::newRow("idle machine") << false;
        QTest::newRow("every core busy") << true;
    }
    void floodingPeerCostsNoMoreThanTheBound() {
        QFETCH(bool, busy);
        // The script prints its listening port, reads the request head up to the blank line, then
        // sends chunked frames of 70000 bytes, each headed by its hexadecimal length, until a send
        // fails.
        static const char* const flood = R"(
import socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(1)
print(s.getsockname()[1], flush=True)
c, _ = s.accept()
head = b""
while b"\r\n\r\n" not in head:
    more = c.recv(65536)
    if not more:
        sys.exit(1)
    head += more
piece = b"e" * 70000
frame = b"%x\r\n" % len(piece) + piece + b"\r\n"
try:
    c.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n")
    while True:
        c.sendall(frame)
except OSError:
    pass
)";
        QProcess peer;
        // Needs python3 at /usr/bin.
        peer.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(flood)});
        // On any exit path the child gets 30 s to finish before it is killed.
        auto ended = qScopeGuard([&] {
            if (!peer.waitForFinished(30000)) peer.kill();
            peer.waitForFinished();
        });
        QVERIFY(peer.waitForReadyRead(30000));
        // The first line of the child's output is the port it bound.
        const int port = peer.readLine().trimmed().toInt();
        QVERIFY(port > 0);

        // The check allows the bound plus 8 MiB: 8388608 + 8388608, so the peak must stay under 16
        // MiB.
        constexpr qint64 bound = 8 << 20;
        // The heap baseline is taken just before the load and the request, so the peak covers only
        // what they add.
        HeldBytes held;
        Busy load(busy);
        auto out = runTask(Http::send(requestFor(QStringLiteral("http://127.0.0.1:%1/api/chat").arg(port)),
                                      "POST", "{}", HttpTimeouts(30s, 0ms), bound));
        load.stop();
        const qint64 peak = held.stop();
        const auto err = out.failedWith<NetworkError>();
        QVERIFY2(err, qPrintable(out.errorText()));
        QCOMPARE(err->kind(), NetworkError::Kind::TooLarge);
        QVERIFY2(peak < bound + (8 << 20), qPrintable(QStringLiteral("%1 MB held").arg(peak >> 20)));
        // The peer sees the connection close.
        QVERIFY(peer.waitForFinished(30000));
    }

    // A probe takes the status and headers, never the body: a peer streaming
    // without end is left at once.
    void probeReadsNoBody_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("status");
        QTest::newRow("sized body") << "sized" << 200;
        QTest::newRow("no body") << "empty" << 204;
        QTest::newRow("error status") << "sized" << 500;
        QTest::newRow("endless") << "endless" << 200;
    }
    // Bodies of 5 MiB, none, or an endless stream all leave the probe's body empty, while the
    // status and the X-Answer header still arrive, and the probe is sent as a GET.
    void probeReadsNoBody() {
        QFETCH(QString, reply);
        QFETCH(int, status);
        constexpr qint64 endlessStop = 64 << 20;
        LocalHttpServer server;
        if (reply == "endless")
            server.enqueue(LocalHttpResponse::endless(status, QByteArray(64 << 10, 'e'), endlessStop,
                                                      {{"X-Answer", "yes"}}));
        else
            server.enqueue(
                {status, reply == "sized" ? QByteArray(5 << 20, 's') : QByteArray(), {{"X-Answer", "yes"}}});
        auto out =
            runTask(Http::probe(requestFor(server.url() + QStringLiteral("/tags")), HttpTimeouts(30s, 0ms)));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(out.value->status, status);
        QCOMPARE(out.value->body, QByteArray());
        QCOMPARE(out.value->headers.value("x-answer"), QByteArray("yes"));
        QCOMPARE(server.requests().first().method, QByteArray("GET"));
        if (reply == "endless") {
            // For the endless peer, the server must see its stream end, which shows the probe left
            // the connection.
            QTRY_COMPARE_WITH_TIMEOUT(server.streamsEnded().size(), 1, 60000);
        }
    }

    // A streamed reply of any method: the request body is sent, the reply's
    // pieces reach the sink as they come, and a sink that refuses ends it.
    void streamHandsOverPiecesAsTheyCome_data() {
        QTest::addColumn<qint64>("refuseAfter"); // bytes; -1 takes all
        QTest::addColumn<qint64>("stop");        // where the peer ends by itself
        QTest::newRow("whole") << qint64(-1) << qint64(8 << 20);
        QTest::newRow("refused part-way") << qint64(1 << 20) << qint64(64 << 20);
    }
    // Each record line is 21 bytes, so one block of lines is 2100 bytes.
    void streamHandsOverPiecesAsTheyCome() {
        QFETCH(qint64, refuseAfter);
        QFETCH(qint64, stop);
        LocalHttpServer server;
        const QByteArray lines = QByteArray("{\"status\":\"pulling\"}\n").repeated(100);
        server.enqueue(LocalHttpResponse::endless(200, lines, stop));
        qint64 received = 0;
        auto out = runTask(Http::stream(
            requestFor(server.url() + QStringLiteral("/api/pull")), "POST", "{\"name\":\"m\"}",
            [&](QByteArrayView piece) {
                // received is counted before the comparison, so the sink refuses the first piece
                // that brings the total to refuseAfter or beyond.
                received += piece.size();
                return refuseAfter < 0 || received < refuseAfter;
            },
            HttpTimeouts(30s, 0ms)));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(server.requests().first().method, QByteArray("POST"));
        QCOMPARE(server.requests().first().body, QByteArray("{\"name\":\"m\"}"));
        // stopped is true exactly when the sink refused, which is the row with a refusal
        // threshold.
        QCOMPARE(out.value->stopped, refuseAfter >= 0);
        QTRY_COMPARE_WITH_TIMEOUT(server.streamsEnded().size(), 1, 60000);
        if (refuseAfter < 0) {
            QCOMPARE(out.value->status, 200);
            // Taking everything, the sink must have seen every byte up to the point where the peer
            // stops, 8 MiB.
            QCOMPARE(received, stop);
        }
    }

    // A peer that keeps its reply going a byte at a time never trips the idle
    // timeout: the time limit ends the exchange as a timeout, however it is
    // sent and read, and closes the connection. A reply in time is not touched.
    void tricklingReplyEndsAtTheTimeLimit_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("trickles");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<QString>("error");
        // The seconds come from the limit in milliseconds, so 3000 gives "3" and 3500 gives "3.5".
        const QString over =
            QStringLiteral("The request timed out: the network exchange with the server took "
                           "longer than %1 s");
        // Limits long enough for a busy machine to have the trickle started.
        QTest::newRow("send") << "send" << true << 3000 << over.arg(3);
        QTest::newRow("parts") << "parts" << true << 3500 << over.arg(3.5);
        QTest::newRow("stream") << "stream" << true << 3000 << over.arg(3);
        // A reply in time yields an empty errorText, which these rows expect.
        QTest::newRow("send, answered in time") << "send" << false << 30000 << QString();
        QTest::newRow("stream, answered in time") << "stream" << false << 30000 << QString();
    }
    void tricklingReplyEndsAtTheTimeLimit() {
        QFETCH(QString, way);
        QFETCH(bool, trickles);
        QFETCH(int, limitMs);
        QFETCH(QString, error);
        LocalHttpServer server;
        if (trickles)
            server.enqueue(LocalHttpResponse::trickle(200, " ", 100));
        else
            server.enqueue({200, "{}"});
        const HttpRequest req = requestFor(server.url() + QStringLiteral("/api/chat"));
        // The 30 s idle timeout outlasts any gap in the trickle, so only the time limit can end
        // it.
        const HttpTimeouts timeouts(30s, std::chrono::milliseconds(limitMs));
        QString got;
        std::optional<NetworkError> e;
        // A generic lambda accepts each way's outcome type. failedWith is a member template called
        // on a dependent type, so it needs the template keyword.
        const auto take = [&](const auto& out) {
            got = out.errorText();
            e = out.template failedWith<NetworkError>();
        };
        if (way == "stream")
            take(runTask(Http::stream(
                req, "POST", "{}", [](QByteArrayView) { return true; }, timeouts)));
        else if (way == "parts")
            take(runTask(Http::sendParts(req, "POST", {"{", "}"}, timeouts, 1 << 20)));
        else
            take(runTask(Http::send(req, "POST", "{}", timeouts, 1 << 20)));
        QCOMPARE(got, error);
        if (!trickles) return;
        QVERIFY(e);
        QCOMPARE(e->kind(), NetworkError::Kind::Timeout);
        QTRY_COMPARE_WITH_TIMEOUT(server.streamsEnded().size(), 1, 60000);
        QVERIFY(server.streamsEnded().first() > 0);
    }

    // Six slow requests hold every connection the network stack opens to one
    // server; a seventh waits for one of them. That wait is no silence of the
    // server: its idle timeout runs only once it is sent, and it is answered
    // when a connection is free, however long after its idle timeout that is.
    // A silent server asked alongside, with twice the idle timeout, says when
    // that has passed, and that a request that has gone out still times out.
    // The time limit holds from the start: a wait that outlasts it is named.
    void requestWaitingForAConnectionIsNotTimedOut_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("idleMs");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<QString>("error"); // empty: answered
        QTest::newRow("send") << "send" << 200 << 0 << QString();
        QTest::newRow("parts") << "parts" << 200 << 0 << QString();
        QTest::newRow("stream") << "stream" << 200 << 0 << QString();
        // The idle timeout here is 30 s, so only the 0.5 s limit can end the wait, and the message
        // names that limit.
        QTest::newRow("time limit while waiting")
            << "send" << 30000 << 500
            << QStringLiteral("The request timed out: it never got a connection to the server within 0.5 s");
    }
    void requestWaitingForAConnectionIsNotTimedOut() {
        QFETCH(QString, way);
        QFETCH(int, idleMs);
        QFETCH(int, limitMs);
        QFETCH(QString, error);
        LocalHttpServer server;
        // Requests to /held are never answered until answerHeld is called; every other path is
        // answered with "answered".
        server.setHandler([](const LocalHttpRequest& r) {
            return r.path == "/held" ? LocalHttpResponse::never() : LocalHttpResponse(200, "answered");
        });
        QList<std::shared_ptr<StartedTask<HttpReply>>> held;
        const auto allEnded = [&] {
            return std::all_of(held.begin(), held.end(), [](const auto& h) { return h->ended; });
        };
        // Answers held requests until answerHeld reports none left, then waits for all six tasks
        // to end. Guards run in reverse order, so this one runs after endSeventh.
        auto endHeld = qScopeGuard([&] {
            while (server.answerHeld({200, "held"})) {
            }
            QVERIFY(QTest::qWaitFor(allEnded, 60000));
        });
        // The six held requests use 0ms for both timeouts, since a test row expects these requests
        // to stay open until they are answered.
        for (int i = 0; i < 6; ++i)
            held.append(startTask(Http::send(requestFor(server.url() + QStringLiteral("/held")), "POST", "{}",
                                             HttpTimeouts(0ms, 0ms), 1 << 20)));
        // Waiting until the server holds all six makes sure the seventh has to queue for a
        // connection.
        QTRY_COMPARE_WITH_TIMEOUT(server.heldCount(), 6, 60000);

        const HttpRequest req = requestFor(server.url() + QStringLiteral("/api/chat"));
        const HttpTimeouts timeouts{std::chrono::milliseconds(idleMs), std::chrono::milliseconds(limitMs)};
        const auto seventh = [&]() -> std::shared_ptr<StartedTask<QByteArray>> {
            // Turns an HttpReply task into a QByteArray task, so all three ways return the same
            // StartedTask type.
            const auto bodyOf = [](QCoro::Task<HttpReply> t) -> QCoro::Task<QByteArray> {
                co_return (co_await std::move(t)).body;
            };
            if (way == "stream")
                return startTask([](HttpRequest r, HttpTimeouts t) -> QCoro::Task<QByteArray> {
                    QByteArray got;
                    co_await Http::stream(
                        std::move(r), "POST", "{}",
                        [&got](QByteArrayView piece) {
                            got += piece;
                            return true;
                        },
                        t);
                    co_return got;
                }(req, timeouts));
            if (way == "parts")
                return startTask(bodyOf(Http::sendParts(req, "POST", {"{", "}"}, timeouts, 1 << 20)));
            return startTask(bodyOf(Http::send(req, "POST", "{}", timeouts, 1 << 20)));
        }();
        // Whatever fails below, the seventh ends before the held ones are let go.
        auto endSeventh = qScopeGuard([&] {
            while (server.answerHeld({200, "held"})) {
            }
            QVERIFY(QTest::qWaitFor([&] { return seventh->ended; }, 60000));
        });

        // The server still counts six requests, so the timed-out seventh never went out.
        if (!error.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(seventh->ended, 60000);
            QCOMPARE(seventh->out.errorText(), error);
            QCOMPARE(seventh->out.failedWith<NetworkError>()->kind(), NetworkError::Kind::Timeout);
            QCOMPARE(server.requests().size(), 6);
            return;
        }
        // witness uses twice the seventh's idle timeout: with 200 ms it times out after 400 ms,
        // and its message reads 0.4 s.
        LocalHttpServer silent;
        silent.enqueue(LocalHttpResponse::never());
        const auto witness =
            startTask(Http::send(requestFor(silent.url() + QStringLiteral("/api/chat")), "POST", "{}",
                                 HttpTimeouts(2 * timeouts.idle, 0ms), 1 << 20));
        QTRY_VERIFY_WITH_TIMEOUT(witness->ended, 60000);
        QCOMPARE(witness->out.errorText(),
                 QStringLiteral("The request timed out: no data moved over the network connection for %1 s")
                     .arg(2 * idleMs / 1000.0));
        // By then 400 ms have passed, twice the seventh's idle timeout, yet the seventh is still
        // waiting and was not sent.
        QVERIFY2(!seventh->ended, qPrintable(seventh->out.errorText()));
        QCOMPARE(server.requests().size(), 6);

        // Answering one held request frees a connection, so the seventh is sent and answered.
        QVERIFY(server.answerHeld({200, "held"}));
        QTRY_VERIFY_WITH_TIMEOUT(seventh->ended, 60000);
        QVERIFY2(seventh->out.ok(), qPrintable(seventh->out.errorText()));
        QCOMPARE(*seventh->out.value, QByteArray("answered"));
        // The last request the server saw is the seventh's, so it went out only after a connection
        // was freed.
        QCOMPARE(server.requests().last().path, QByteArray("/api/chat"));
    }

    // A pasted key with a line break would add a header of its own: nothing is sent.
    void headerWithALineBreakIsNeverSent() {
        // The CR LF in the header value would start a new header line, so the request must fail
        // before anything is sent.
        LocalHttpServer server;
        HttpRequest req = requestFor(server.url() + QStringLiteral("/x"));
        req.headers = {{"x-api-key", "abc\r\nX-Injected: 1"}};
        auto out = runTask(Http::send(req, "POST", "{}", HttpTimeouts(30s, 0ms), 1 << 20));
        QVERIFY(!out.ok());
        QVERIFY(out.failedWith<NetworkError>());
        QVERIFY(out.errorText().contains(QStringLiteral("key")));
        // Running the event loop briefly gives any request that did go out time to be recorded by
        // the server.
        QTest::qWait(50);
        QCOMPARE(server.requests().size(), 0);
    }
};

QTEST_MAIN(TestHttp)
#include "tst_http.moc"
