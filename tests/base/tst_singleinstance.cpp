#include "FakePlatform.h"
#include "SocketFolderInTemp.h"
#include "base/SingleInstance.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <latch>
#include <mutex>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QString url = QStringLiteral("brindlewave://transcribe?path=%2Ftmp%2Fa.m4a");

// One message as a launch sends it: its UTF-8 length in 4 bytes, big-endian, then the bytes.
QByteArray frame(const QString& message) {
    const QByteArray bytes = message.toUtf8();
    const auto n = quint32(bytes.size());
    const char header[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    return QByteArray(header, 4) + bytes;
}

// A later launch's end of one connection, made by hand.
class Client {
  public:
    explicit Client(const QString& socketPath) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(socketPath);
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        // Non-blocking, so that a full listen queue answers at once.
        ::fcntl(fd_, F_SETFL, O_NONBLOCK);
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~Client() { ::close(fd_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return connected_; }
    int fd() const { return fd_; }
    bool send(const QByteArray& bytes) {
        return ::send(fd_, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    // Takes what has come without waiting; true once the instance has closed its end.
    bool closedByPeer() {
        char buffer[256];
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (n > 0) {
                received.append(buffer, n);
                continue;
            }
            return n == 0 || (errno != EAGAIN && errno != EINTR);
        }
    }
    QByteArray received;

  private:
    int fd_ = -1;
    bool connected_ = false;
};

ino_t inodeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// How many descriptors of this process are open on the file at `path`.
int descriptorsOn(const QString& path) {
    int n = 0;
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd"))
                                   .entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        n += fd.symLinkTarget() == path;
    return n;
}

// Descriptors taken until none is left, under a lowered limit; given back at the end.
class DescriptorsTaken {
  public:
    DescriptorsTaken() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        int highest = 0;
        for (const QString& name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot))
            highest = std::max(highest, name.toInt());
        rlimit low = saved_;
        low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, rlim_t(highest) + 64);
        ::setrlimit(RLIMIT_NOFILE, &low);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            taken_.push_back(fd);
        exhausted_ = errno == EMFILE;
    }
    ~DescriptorsTaken() {
        for (int fd : taken_)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    bool exhausted() const { return exhausted_; }

  private:
    rlimit saved_{};
    std::vector<int> taken_;
    bool exhausted_ = false;
};

// How often the event loop of this thread wakes up within `ms`.
int wakeUpsWithin(int ms) {
    int wakeUps = 0;
    const QMetaObject::Connection counting = QObject::connect(
        QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, [&] { ++wakeUps; });
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(counting);
    return wakeUps;
}

// A running instance as far as a launch can tell: it listens at the path
// (holding no lock, as an earlier build did), reads one message and answers
// with `pieces`, then closes, or keeps the connection until the launch gives up.
class ScriptedInstance {
  public:
    ScriptedInstance(const QString& socketPath, QByteArrayList pieces, bool closes)
        : pieces_(std::move(pieces)), closes_(closes) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(socketPath);
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        listening_ = ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
                     ::listen(listener_, 4) == 0;
        thread_.reset(QThread::create([this] { serve(); }));
        thread_->start();
    }
    ~ScriptedInstance() {
        thread_->wait();
        ::close(listener_);
    }
    bool listening() const { return listening_; }
    // What the instance read, once it is done with the connection (the
    // launch has returned and closed its end).
    QByteArray heard() {
        thread_->wait();
        return heard_;
    }

  private:
    static bool readable(int fd) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 20000) > 0;
    }
    void serve() {
        if (!listening_ || !readable(listener_)) return;
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        char buffer[4096];
        while (heard_.size() < 4 || heard_.size() < 4 + qsizetype(quint8(heard_[3]))) {
            const ssize_t n = readable(fd) ? ::recv(fd, buffer, sizeof(buffer), 0) : 0;
            if (n <= 0) break;
            heard_.append(buffer, n);
        }
        for (const QByteArray& piece : pieces_) {
            ::send(fd, piece.constData(), size_t(piece.size()), MSG_NOSIGNAL);
            QThread::msleep(20);
        }
        // Kept open: until the launch has given up and closed its end.
        while (!closes_ && readable(fd) && ::recv(fd, buffer, sizeof(buffer), 0) > 0) {
        }
        ::close(fd);
    }
    QByteArrayList pieces_;
    bool closes_;
    int listener_ = -1;
    bool listening_ = false;
    QByteArray heard_;
    std::unique_ptr<QThread> thread_;
};

} // namespace

// The running instance's side of the hand-off socket, against launches at
// once, busy and hostile peers.
class TestSingleInstance : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;
    std::unique_ptr<QTemporaryDir> runtime;
    QString socketPath;

    QStringList refusalLines() const {
        return fake->logMessages().filter(QStringLiteral("Single instance: refused"));
    }

  private slots:
    void init() {
        fake = std::make_unique<FakePlatform>();
        runtime = std::make_unique<QTemporaryDir>();
        socketPath = runtime->path() + QStringLiteral("/brindlewave.sock");
    }
    void cleanup() {
        runtime.reset();
        fake.reset();
    }

    // Two launches that look for a running instance at the same moment, as
    // when two brindlewave links are opened together.
    void launchesAtOnceLeaveOneListener() {
        using Outcome = SingleInstance::Outcome;
        for (int round = 0; round < 20; ++round) {
            QTemporaryDir roundRuntime;
            const QString path = roundRuntime.path() + QStringLiteral("/brindlewave.sock");
            std::latch ready(2);
            std::atomic<int> listening{0}, handedOver{0};
            std::atomic<bool> loserDone{false};
            QStringList received[2];
            const auto launch = [&](int i) {
                SingleInstance instance(path);
                ready.arrive_and_wait();
                const Outcome outcome = instance.claim(url + QString::number(i));
                if (outcome == Outcome::HandedOver) {
                    ++handedOver;
                    loserDone = true;
                }
                if (outcome != Outcome::Listening) return;
                ++listening;
                // Serves the other launch until it has handed its URL over.
                QEventLoop loop;
                connect(&instance, &SingleInstance::messageReceived, &loop,
                        [&](const QString& m) { received[i] << m; });
                QTimer poll;
                int turns = 0;
                connect(&poll, &QTimer::timeout, &loop, [&] {
                    if (loserDone || ++turns > 1000) loop.quit();
                });
                poll.start(5);
                loop.exec();
            };
            std::unique_ptr<QThread> a(QThread::create(launch, 0)), b(QThread::create(launch, 1));
            a->start();
            b->start();
            QVERIFY(a->wait(20000));
            QVERIFY(b->wait(20000));
            QCOMPARE(listening.load(), 1);
            QCOMPARE(handedOver.load(), 1);
            // The one that listens got the other's URL.
            QCOMPARE(received[0] + received[1], QStringList{url + (received[0].isEmpty() ? "0" : "1")});
        }
    }

    // A launch sends one message on its connection and waits for the answer.
    // One whole message (however it is cut up on the way) is delivered and
    // acknowledged; anything else ends the connection unheard.
    void whatOneConnectionDelivers_data() {
        QTest::addColumn<QByteArrayList>("pieces");
        QTest::addColumn<QStringList>("delivered"); // "activated" for a plain start
        const QByteArray whole = frame(url);
        QTest::newRow("one message") << QByteArrayList{whole} << QStringList{url};
        QTest::newRow("in pieces") << QByteArrayList{whole.left(2), whole.mid(2, 9), whole.mid(11)}
                                   << QStringList{url};
        QTest::newRow("upper-case scheme") << QByteArrayList{frame(QStringLiteral("BRINDLEWAVE://x"))}
                                           << QStringList{QStringLiteral("BRINDLEWAVE://x")};
        QTest::newRow("empty: a plain start")
            << QByteArrayList{frame(QString())} << QStringList{QStringLiteral("activated")};
        QTest::newRow("two messages") << QByteArrayList{whole + whole} << QStringList{};
        QTest::newRow("a second message later")
            << QByteArrayList{whole.left(5), whole.mid(5) + whole.left(4)} << QStringList{};
        QTest::newRow("over the size limit")
            << QByteArrayList{QByteArray("\xff\xff\xff\xff", 4) + "brindlewave://"} << QStringList{};
        QTest::newRow("not a brindlewave URL") << QByteArrayList{frame(QStringLiteral("x"))} << QStringList{};
        QTest::newRow("another scheme")
            << QByteArrayList{frame(QStringLiteral("file:///etc/passwd"))} << QStringList{};
    }
    void whatOneConnectionDelivers() {
        QFETCH(QByteArrayList, pieces);
        QFETCH(QStringList, delivered);
        SingleInstance running(socketPath);
        QVERIFY(running.listen());
        QStringList heard;
        connect(&running, &SingleInstance::messageReceived, this, [&](const QString& m) { heard << m; });
        connect(&running, &SingleInstance::activated, this, [&] { heard << QStringLiteral("activated"); });

        Client client(socketPath);
        QVERIFY(client.connected());
        for (const QByteArray& piece : pieces) {
            QVERIFY(client.send(piece));
            QTest::qWait(20); // the instance may see each piece on its own
        }
        QTRY_VERIFY_WITH_TIMEOUT(client.closedByPeer(), 20000);
        QCOMPARE(heard, delivered);
        QCOMPARE(client.received, delivered.isEmpty() ? QByteArray() : QByteArray("ok\n"));
        QCOMPARE(refusalLines().size(), delivered.isEmpty() ? 1 : 0);
    }

    // A launch reports its link taken only when the instance said so; no
    // answer in time, an answer of another kind or none at all leave the
    // link untaken.
    void whatALaunchMakesOfTheAnswer_data() {
        using Outcome = SingleInstance::Outcome;
        QTest::addColumn<QByteArrayList>("answer");
        QTest::addColumn<bool>("closes"); // after the answer; else kept open
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("taken") << QByteArrayList{"ok\n"} << true << Outcome::HandedOver;
        QTest::newRow("taken, the answer in pieces")
            << QByteArrayList{"o", "k\n"} << false << Outcome::HandedOver;
        QTest::newRow("no room") << QByteArrayList{"full\n"} << true << Outcome::Full;
        QTest::newRow("never answers") << QByteArrayList{} << false << Outcome::Busy;
        QTest::newRow("closes without an answer") << QByteArrayList{} << true << Outcome::Busy;
        QTest::newRow("half an answer, then nothing") << QByteArrayList{"ok"} << false << Outcome::Busy;
        QTest::newRow("an answer of another kind") << QByteArrayList{"what?\n"} << true << Outcome::Busy;
    }
    void whatALaunchMakesOfTheAnswer() {
        QFETCH(QByteArrayList, answer);
        QFETCH(bool, closes);
        QFETCH(SingleInstance::Outcome, outcome);
        std::optional<ScriptedInstance> running;
        running.emplace(socketPath, answer, closes);
        QVERIFY(running->listening());
        SingleInstance launch(socketPath);
        // A short limit where it runs out; a busy machine's answer may take a while.
        const int limit = outcome == SingleInstance::Outcome::Busy ? 1000 : SingleInstance::kHandOverMs;
        QCOMPARE(launch.claim(url, limit), outcome);
        const QByteArray heard = running->heard();
        running.reset();
        QCOMPARE(heard, frame(url));
    }

    // The launch that is to be the running instance keeps its place while it
    // makes its application, before it listens: a later launch meanwhile does
    // not become a second instance (it is told its link was not taken), and
    // one that waits for it hands its link over once it listens.
    void aReservedPlaceIsWaitedFor() {
        using Outcome = SingleInstance::Outcome;
        SingleInstance first(socketPath);
        QCOMPARE(first.reserve(), Outcome::Reserved);
        QCOMPARE(first.reserve(), Outcome::Reserved);
        QStringList heard;
        connect(&first, &SingleInstance::messageReceived, this, [&](const QString& m) { heard << m; });

        SingleInstance early(socketPath);
        QCOMPARE(early.claim(url, 1000), Outcome::Busy);

        std::atomic<Outcome> later{Outcome::Unavailable};
        std::unique_ptr<QThread> waiting(QThread::create([&] {
            SingleInstance launch(socketPath);
            later = launch.reserve(url);
        }));
        waiting->start();
        QVERIFY(first.listen());
        QTRY_COMPARE_WITH_TIMEOUT(heard, QStringList{url}, 20000);
        QVERIFY(waiting->wait(20000));
        QCOMPARE(later.load(), Outcome::HandedOver);
    }

    // A launch that gives up its place before it listens (it has no display)
    // leaves nothing behind, and one that was waiting for it takes the place:
    // the lock at the path is then the running instance's.
    void aPlaceGivenUpIsTakenByTheNext() {
        using Outcome = SingleInstance::Outcome;
        const QString lockPath = socketPath + QStringLiteral(".lock");
        std::optional<SingleInstance> first(std::in_place, socketPath);
        QCOMPARE(first->reserve(url), Outcome::Reserved);
        first.reset();
        QVERIFY(QDir(runtime->path()).isEmpty());

        first.emplace(socketPath);
        QCOMPARE(first->reserve(url), Outcome::Reserved);
        std::atomic<Outcome> later{Outcome::Unavailable};
        std::latch claimed(1), checked(1);
        std::unique_ptr<QThread> waiting(QThread::create([&] {
            SingleInstance launch(socketPath);
            later = launch.claim(url);
            claimed.count_down();
            checked.wait();
        }));
        const auto finish = qScopeGuard([&] {
            checked.count_down();
            waiting->wait();
        });
        waiting->start();
        // The waiting launch holds the file that is given up open (beside the first's).
        QTRY_VERIFY_WITH_TIMEOUT(descriptorsOn(lockPath) >= 2, 20000);
        first.reset();
        QTRY_VERIFY_WITH_TIMEOUT(claimed.try_wait(), 20000);
        QCOMPARE(later.load(), Outcome::Listening);
        const int lock = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(lock >= 0);
        const bool free = ::flock(lock, LOCK_EX | LOCK_NB) == 0;
        ::close(lock);
        QVERIFY(!free);
    }

    // An instance too busy to take a connection (its listen queue full) is
    // still the running one: a later launch leaves its socket alone and does
    // not become a second instance, and the instance is reachable afterwards.
    void aBusyInstanceKeepsItsSocket() {
        SingleInstance running(socketPath);
        QVERIFY(running.listen());
        QStringList heard;
        connect(&running, &SingleInstance::messageReceived, this, [&](const QString& m) { heard << m; });
        const ino_t socketFile = inodeOf(socketPath);
        // The instance does not run its event loop meanwhile, so nothing is accepted.
        std::vector<std::unique_ptr<Client>> queue;
        for (int i = 0; i < 1000; ++i) {
            auto client = std::make_unique<Client>(socketPath);
            if (!client->connected()) break;
            queue.push_back(std::move(client));
        }
        QVERIFY(queue.size() < 1000);

        SingleInstance later(socketPath);
        QCOMPARE(later.claim(url, 2000), SingleInstance::Outcome::Busy);
        QCOMPARE(inodeOf(socketPath), socketFile);

        queue.clear();
        std::atomic<bool> sent{false};
        std::unique_ptr<QThread> another(
            QThread::create([&] { sent = SingleInstance::sendToRunning(socketPath, url); }));
        another->start();
        QTRY_COMPARE_WITH_TIMEOUT(heard, QStringList{url}, 20000);
        QVERIFY(another->wait(20000));
        QVERIFY(sent);
    }

    // When no descriptor is left for a new connection, the instance stops
    // listening for a moment instead of being woken for it again and again,
    // and takes the connection once descriptors are free again.
    void runningOutOfDescriptorsPausesListening() {
        SingleInstance running(socketPath);
        QVERIFY(running.listen());
        QStringList heard;
        connect(&running, &SingleInstance::messageReceived, this, [&](const QString& m) { heard << m; });
        Client waiting(socketPath);
        QVERIFY(waiting.connected());
        QVERIFY(waiting.send(frame(url)));
        int wakeUps = 0;
        {
            const DescriptorsTaken taken;
            QVERIFY(taken.exhausted());
            wakeUps = wakeUpsWithin(400);
        }
        QVERIFY2(wakeUps < 50, qPrintable(QStringLiteral("%1 wake-ups").arg(wakeUps)));
        QTRY_VERIFY_WITH_TIMEOUT(waiting.closedByPeer(), 20000);
        QCOMPARE(heard, QStringList{url});
        QCOMPARE(waiting.received, QByteArray("ok\n"));
    }

    // A peer that sends messages nonstop on one connection is cut off at
    // once: it gets nothing through, and the instance goes on serving.
    void aFloodingConnectionIsCutOff() {
        SingleInstance running(socketPath);
        QVERIFY(running.listen());
        int heard = 0;
        connect(&running, &SingleInstance::messageReceived, this, [&] { ++heard; });
        constexpr qint64 floodBytes = 16 * 1024 * 1024;
        std::atomic<qint64> flooded{0};
        std::atomic<bool> cutOff{false};
        std::unique_ptr<QThread> flooder(QThread::create([&] {
            Client client(socketPath);
            const QByteArray frames = frame(url).repeated(1000);
            while (client.connected() && flooded < floodBytes) {
                pollfd p{client.fd(), POLLOUT, 0};
                if (::poll(&p, 1, 20000) <= 0) return;
                const ssize_t n =
                    ::send(client.fd(), frames.constData(), size_t(frames.size()), MSG_NOSIGNAL);
                if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    cutOff = true;
                    return;
                }
                if (n > 0) flooded += n;
            }
        }));
        flooder->start();
        QTRY_VERIFY_WITH_TIMEOUT(flooder->isFinished(), 60000);
        QVERIFY(cutOff);
        QVERIFY(flooded < floodBytes);
        QCOMPARE(heard, 0);

        std::atomic<bool> sent{false};
        std::unique_ptr<QThread> honest(
            QThread::create([&] { sent = SingleInstance::sendToRunning(socketPath, url); }));
        honest->start();
        QTRY_COMPARE_WITH_TIMEOUT(heard, 1, 20000);
        QVERIFY(honest->wait(20000));
        QVERIFY(sent);
    }

    // Refused messages are not each written to the log, however many come.
    void refusedMessagesAreLoggedOnlyNowAndThen() {
        SingleInstance running(socketPath);
        QVERIFY(running.listen());
        int heard = 0;
        connect(&running, &SingleInstance::messageReceived, this, [&] { ++heard; });
        std::atomic<int> answered{0};
        std::unique_ptr<QThread> peer(QThread::create([&] {
            for (int i = 0; i < 100; ++i)
                answered += SingleInstance::sendToRunning(socketPath, QStringLiteral("x")) ? 1 : 0;
        }));
        peer->start();
        QTRY_VERIFY_WITH_TIMEOUT(peer->isFinished(), 120000);
        QCOMPARE(heard, 0);
        QCOMPARE(answered.load(), 0);
        const QStringList lines = refusalLines();
        QVERIFY2(!lines.isEmpty() && lines.size() <= 2, qPrintable(lines.join(u'\n')));
    }

    // A desktop's opener starts the handler once per selected file, all at
    // the same moment: every launch hands its link over, none is turned away,
    // and none is told its link was taken before the instance passed it on.
    void launchesOfASelectionAllHandOver_data() {
        QTest::addColumn<int>("launches");
        QTest::newRow("30 files") << 30;
        QTest::newRow("60 files") << 60;
        QTest::newRow("300 files") << 300;
    }
    void launchesOfASelectionAllHandOver() {
        QFETCH(int, launches);
        using Outcome = SingleInstance::Outcome;
        SingleInstance running(socketPath);
        QVERIFY(running.listen());
        QStringList heard;
        std::mutex heardLock;
        QSet<QString> passedOn;
        connect(&running, &SingleInstance::messageReceived, this, [&](const QString& m) {
            heard << m;
            const std::lock_guard lock(heardLock);
            passedOn.insert(m);
        });
        std::latch ready(launches);
        std::atomic<int> handedOver{0}, toldEarly{0};
        std::vector<std::unique_ptr<QThread>> threads;
        QStringList sent;
        for (int i = 0; i < launches; ++i) {
            sent << url + QString::number(i);
            threads.emplace_back(QThread::create([&, message = sent.last()] {
                SingleInstance launch(socketPath);
                ready.arrive_and_wait();
                if (launch.claim(message) != Outcome::HandedOver) return;
                ++handedOver;
                const std::lock_guard lock(heardLock);
                if (!passedOn.contains(message)) ++toldEarly;
            }));
            threads.back()->start();
        }
        const auto allEnded = [&] {
            return std::all_of(threads.begin(), threads.end(), [](const auto& t) { return t->isFinished(); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(allEnded(), 120000);
        QCOMPARE(handedOver.load(), launches);
        QCOMPARE(toldEarly.load(), 0);
        QCOMPARE(heard.size(), launches);
        heard.sort();
        sent.sort();
        QCOMPARE(heard, sent);
        QVERIFY(refusalLines().isEmpty());
    }

    // A launch that gave up waiting (and reported a failure) before the
    // instance came to its link has it not taken; the one still waiting has.
    void aLinkWhoseLaunchGaveUpIsNotTaken() {
        SingleInstance running(socketPath);
        QVERIFY(running.listen());
        QStringList heard;
        connect(&running, &SingleInstance::messageReceived, this, [&](const QString& m) { heard << m; });
        // Both sent before the instance runs its event loop.
        auto gaveUp = std::make_unique<Client>(socketPath);
        Client waiting(socketPath);
        QVERIFY(gaveUp->connected() && waiting.connected());
        QVERIFY(gaveUp->send(frame(url + "gave up")));
        QVERIFY(waiting.send(frame(url + "waiting")));
        gaveUp.reset();
        QTRY_VERIFY_WITH_TIMEOUT(waiting.closedByPeer(), 20000);
        QCOMPARE(waiting.received, QByteArray("ok\n"));
        QCOMPARE(heard, QStringList{url + "waiting"});
    }

    // With no room for more links (the jobs waiting are many), a launch is
    // told so and its link dropped; a plain start needs no room; once room
    // comes back, links are taken again.
    void linksPastTheRoomAreAnsweredFull() {
        using Outcome = SingleInstance::Outcome;
        SingleInstance running(socketPath);
        QVERIFY(running.listen());
        QStringList heard;
        int room = 2;
        running.setHasRoom([&] { return heard.size() < room; });
        connect(&running, &SingleInstance::messageReceived, this, [&](const QString& m) { heard << m; });
        connect(&running, &SingleInstance::activated, this, [&] { ++room; });
        // One after another, in this order.
        const QList<std::pair<QString, Outcome>> expected{
            {url + "0", Outcome::HandedOver}, {url + "1", Outcome::HandedOver},
            {url + "2", Outcome::Full},       {url + "3", Outcome::Full},
            {QString(), Outcome::HandedOver}, {url + "4", Outcome::HandedOver},
            {url + "5", Outcome::Full}};
        QList<std::pair<QString, Outcome>> outcomes;
        std::unique_ptr<QThread> launches(QThread::create([&] {
            for (const auto& [message, outcome] : expected)
                outcomes.append({message, SingleInstance(socketPath).claim(message)});
        }));
        launches->start();
        QTRY_VERIFY_WITH_TIMEOUT(launches->isFinished(), 60000);
        QCOMPARE(outcomes, expected);
        QCOMPARE(heard, (QStringList{url + "0", url + "1", url + "4"}));
        QCOMPARE(fake->logMessages().filter(QStringLiteral("Single instance: ")),
                 QStringList{QStringLiteral("Single instance: answered links with no room for them")});
    }

    // A selection far bigger than the room, all launched at once: every
    // launch is answered, its link taken or told there is no room, long
    // before its wait runs out (shortened here, so that answers held back
    // show as launches not answered in time), also those that find the
    // listen queue full at first.
    void launchesPastTheRoomAreAllAnswered_data() {
        QTest::addColumn<int>("launches");
        QTest::addColumn<int>("room");
        QTest::newRow("150 files, room for 20") << 150 << 20;
        QTest::newRow("600 files, past the listen queue") << 600 << 100;
    }
    void launchesPastTheRoomAreAllAnswered() {
        QFETCH(int, launches);
        QFETCH(int, room);
        using Outcome = SingleInstance::Outcome;
        SingleInstance running(socketPath);
        QVERIFY(running.listen());
        int heard = 0;
        running.setHasRoom([&] { return heard < room; });
        connect(&running, &SingleInstance::messageReceived, this, [&] { ++heard; });
        constexpr int wait = 10000;
        std::latch ready(launches);
        std::atomic<int> taken{0}, full{0}, unanswered{0};
        std::vector<std::unique_ptr<QThread>> threads;
        for (int i = 0; i < launches; ++i) {
            threads.emplace_back(QThread::create([&, message = url + QString::number(i)] {
                SingleInstance launch(socketPath);
                ready.arrive_and_wait();
                const Outcome outcome = launch.claim(message, wait);
                ++(outcome == Outcome::HandedOver ? taken : outcome == Outcome::Full ? full : unanswered);
            }));
            threads.back()->start();
        }
        const auto allEnded = [&] {
            return std::all_of(threads.begin(), threads.end(), [](const auto& t) { return t->isFinished(); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(allEnded(), 120000);
        QCOMPARE(unanswered.load(), 0);
        QCOMPARE(taken.load(), room);
        QCOMPARE(full.load(), launches - room);
        QCOMPARE(heard, room);
    }

    // Where there is no XDG_RUNTIME_DIR, the socket's folder in the temporary
    // folder is used only when it is a folder of the user's that nobody else
    // may enter; one that another user made first (or may use, or a link in
    // its place) is left as it is, and the user told why, naming it.
    void theFolderInTempMustBeOursAlone_data() {
        using Kind = SocketFolderInTemp::Kind;
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("used");
        QTest::newRow("missing: made private") << Kind::Missing << true;
        QTest::newRow("ours and private") << Kind::Private << true;
        QTest::newRow("open to others") << Kind::OpenToOthers << false;
        QTest::newRow("another user's") << Kind::AnotherUsers << false;
        QTest::newRow("a link to a folder of ours") << Kind::LinkToOurFolder << false;
    }
    void theFolderInTempMustBeOursAlone() {
        QFETCH(SocketFolderInTemp::Kind, kind);
        QFETCH(bool, used);
        const SocketFolderInTemp folder(kind);
        if (!folder.skipReason().isEmpty()) QSKIP(qPrintable(folder.skipReason()));
        const QString before = folder.state();
        QString problem;
        const QString path = SingleInstance::defaultSocketPath(&problem);
        if (!used) {
            QCOMPARE(path, QString());
            QVERIFY2(problem.contains(folder.path() + QLatin1Char(':')), qPrintable(problem));
            QCOMPARE(folder.state(), before);
            return;
        }
        QCOMPARE(path, folder.path() + QStringLiteral("/brindlewave.sock"));
        QCOMPARE(problem, QString());
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(folder.path()).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_uid, ::geteuid());
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
    }

    // The lock beside the socket is taken only on a regular file of the
    // user's: a link in its place (also one put there while a launch waits
    // for the lock) is not followed, and nothing is made where it points.
    void aLockFileNotOursIsNotTaken_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("a link") << "link";
        QTest::newRow("a link put in place while waiting") << "link later";
        QTest::newRow("a FIFO") << "fifo";
        QTest::newRow("another user's file") << "another user's";
    }
    void aLockFileNotOursIsNotTaken() {
        QFETCH(QString, what);
        using Outcome = SingleInstance::Outcome;
        const QString lockPath = socketPath + QStringLiteral(".lock");
        const QByteArray lock = QFile::encodeName(lockPath);
        const QString target = runtime->path() + QStringLiteral("/target");
        std::atomic<Outcome> outcome{Outcome::Listening};
        if (what == QLatin1String("link later")) {
            // Held here, so that the launch waits for it on the file it opened.
            int held = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            const auto release = qScopeGuard([&held] {
                if (held >= 0) ::close(held);
            });
            QVERIFY(held >= 0 && ::flock(held, LOCK_EX) == 0);
            std::unique_ptr<QThread> waiting(QThread::create([&] {
                SingleInstance launch(socketPath);
                outcome = launch.reserve(url, 20000);
            }));
            const auto finish = qScopeGuard([&] { waiting->wait(); });
            waiting->start();
            QTRY_VERIFY_WITH_TIMEOUT(descriptorsOn(lockPath) >= 2, 20000);
            QCOMPARE(::unlink(lock.constData()), 0);
            QVERIFY(QFile::link(target, lockPath));
            ::close(held);
            held = -1;
            QVERIFY(waiting->wait(30000));
        } else {
            if (what == QLatin1String("link")) QVERIFY(QFile::link(target, lockPath));
            if (what == QLatin1String("fifo")) QCOMPARE(::mkfifo(lock.constData(), 0600), 0);
            if (what == QLatin1String("another user's")) {
                if (::geteuid() != 0) QSKIP("making another user's file needs root");
                const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
                QVERIFY(fd >= 0);
                const bool given = ::fchown(fd, 65534, 65534) == 0;
                ::close(fd);
                QVERIFY(given);
            }
            SingleInstance launch(socketPath);
            outcome = launch.reserve(url, 1000);
        }
        QCOMPARE(outcome.load(), Outcome::Unavailable);
        QVERIFY(!QFileInfo::exists(target));
        if (what.startsWith(QLatin1String("link"))) QVERIFY(QFileInfo(lockPath).isSymLink());
    }

    // Launches beyond the allowance wait their turn in the listen queue,
    // some hundreds of them, and are taken in the order they came as the
    // allowance comes back; each is answered.
    void waitingLaunchesAreTakenInOrder() {
        SingleInstance::Limits limits;
        limits.handOffIntervalMs = 5;
        SingleInstance running(socketPath, limits);
        QVERIFY(running.listen());
        QStringList heard;
        connect(&running, &SingleInstance::messageReceived, this, [&](const QString& m) { heard << m; });
        connect(&running, &SingleInstance::activated, this, [&] { heard << QStringLiteral("activated"); });
        // All connected and sent before the instance runs its event loop.
        std::vector<std::unique_ptr<Client>> launches;
        QStringList sent;
        for (int i = 0; i < 300; ++i) {
            // A plain start among them waits its turn too.
            const QString message = i % 100 == 50 ? QString() : url + QString::number(i);
            sent << (message.isEmpty() ? QStringLiteral("activated") : message);
            launches.push_back(std::make_unique<Client>(socketPath));
            QVERIFY2(launches.back()->connected(), qPrintable(QStringLiteral("launch %1").arg(i)));
            QVERIFY(launches.back()->send(frame(message)));
        }
        QTRY_COMPARE_WITH_TIMEOUT(heard.size(), sent.size(), 60000);
        QCOMPARE(heard, sent);
        for (const std::unique_ptr<Client>& launch : launches) {
            QTRY_VERIFY_WITH_TIMEOUT(launch->closedByPeer(), 20000);
            QCOMPARE(launch->received, QByteArray("ok\n"));
        }
        QVERIFY(refusalLines().isEmpty());
    }

    // A caller that starts the app nonstop gets no more plain starts through
    // than the allowance (the rest wait on at most the open connections and
    // in the listen queue), and one that hands links over nonstop no more than
    // there is room for (the rest are answered so): either keeps the instance
    // asleep most of the time and is noted in one log line.
    void aFloodOfHandOffsIsBounded_data() {
        QTest::addColumn<bool>("plainStarts"); // else links of the largest size
        QTest::addColumn<QString>("line");
        QTest::newRow("plain starts")
            << true << "Single instance: held hand-offs faster than a person makes them";
        QTest::newRow("links") << false << "Single instance: answered links with no room for them";
    }
    void aFloodOfHandOffsIsBounded() {
        QFETCH(bool, plainStarts);
        QFETCH(QString, line);
        SingleInstance::Limits limits;
        limits.handOffBurst = 3;
        limits.handOffIntervalMs = 60 * 60 * 1000;
        limits.fullBurst = 3;
        limits.fullIntervalMs = 60 * 60 * 1000;
        SingleInstance running(socketPath, limits);
        QVERIFY(running.listen());
        int heard = 0;
        running.setHasRoom([&] { return heard < 3; });
        connect(&running, &SingleInstance::messageReceived, this, [&] { ++heard; });
        connect(&running, &SingleInstance::activated, this, [&] { ++heard; });
        std::atomic<bool> stop{false};
        std::vector<std::unique_ptr<QThread>> flooders;
        const auto endFlood = qScopeGuard([&] {
            stop = true;
            for (const auto& flooder : flooders)
                flooder->wait();
        });
        for (int f = 0; f < 4; ++f) {
            flooders.emplace_back(QThread::create([&, f] {
                const QString link = QStringLiteral("brindlewave://x?") +
                                     QString(int(SingleInstance::maxMessageBytes()) - 20, QChar(u'a' + f));
                while (!stop)
                    SingleInstance::sendToRunning(socketPath, plainStarts ? QString() : link, 100);
            }));
            flooders.back()->start();
        }
        QTRY_COMPARE_WITH_TIMEOUT(heard, 3, 20000);
        const int wakeUps = wakeUpsWithin(1000);
        stop = true;
        for (const auto& flooder : flooders)
            QVERIFY(flooder->wait(20000));
        QCOMPARE(heard, 3);
        QVERIFY2(wakeUps < 50, qPrintable(QStringLiteral("%1 wake-ups").arg(wakeUps)));
        QVERIFY(refusalLines().isEmpty());
        QCOMPARE(fake->logMessages().filter(QStringLiteral("Single instance: ")), QStringList{line});
    }

    // Connections that never send their message are closed after a while, so
    // a handful of idle peers cannot keep later launches out for good.
    void idleConnectionsAreClosed() {
        SingleInstance::Limits limits;
        limits.connections = 2;
        limits.idleMs = 100;
        SingleInstance running(socketPath, limits);
        QVERIFY(running.listen());
        QStringList heard;
        connect(&running, &SingleInstance::messageReceived, this, [&](const QString& m) { heard << m; });
        std::vector<std::unique_ptr<Client>> idle;
        for (int i = 0; i < 5; ++i) {
            idle.push_back(std::make_unique<Client>(socketPath));
            QVERIFY(idle.back()->connected());
        }
        std::atomic<bool> sent{false};
        std::unique_ptr<QThread> launch(
            QThread::create([&] { sent = SingleInstance::sendToRunning(socketPath, url); }));
        launch->start();
        QTRY_COMPARE_WITH_TIMEOUT(heard, QStringList{url}, 20000);
        for (const std::unique_ptr<Client>& client : idle)
            QTRY_VERIFY_WITH_TIMEOUT(client->closedByPeer(), 20000);
        QVERIFY(launch->wait(20000));
        QVERIFY(sent);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
