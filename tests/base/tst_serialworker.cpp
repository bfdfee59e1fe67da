#include "base/SerialWorker.h"

#include <QTest>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

class TestSerialWorker : public QObject {
    Q_OBJECT
  private slots:
    // Tasks from several posters run one at a time, each poster's in its order,
    // and a flush returns only after all of them.
    void runsInOrderOneAtATime() {
        SerialWorker worker;
        std::vector<int> ran;
        std::atomic<int> inside{0};
        bool overlapped = false;
        auto poster = [&](int base) {
            for (int i = 0; i < 200; ++i)
                worker.post([&, n = base + i] {
                    if (++inside > 1) overlapped = true;
                    ran.push_back(n);
                    --inside;
                });
        };
        std::thread a(poster, 0), b(poster, 1000);
        a.join();
        b.join();
        worker.flush();
        QVERIFY(!overlapped);
        QCOMPARE(ran.size(), size_t(400));
        int lastA = -1, lastB = 999;
        for (int n : ran) {
            int& last = n < 1000 ? lastA : lastB;
            QVERIFY(n > last);
            last = n;
        }
    }

    // A flush waits for a task still running, and the thread stays for the next one.
    void flushWaitsForTheRunningTask() {
        SerialWorker worker;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> finished{false};
        std::thread::id first;
        worker.post([&] {
            first = std::this_thread::get_id();
            released.wait();
            finished = true;
        });
        auto flushed = std::async(std::launch::async, [&] { worker.flush(); });
        QCOMPARE(flushed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        release.set_value();
        flushed.get();
        QVERIFY(finished);
        std::thread::id second;
        worker.post([&] { second = std::this_thread::get_id(); });
        worker.flush();
        QCOMPARE(second, first);
    }

    // Going away runs what is still queued.
    void endRunsTheRest() {
        std::atomic<int> count{0};
        {
            SerialWorker worker;
            for (int i = 0; i < 50; ++i)
                worker.post([&] { ++count; });
        }
        QCOMPARE(count.load(), 50);
    }
};

QTEST_GUILESS_MAIN(TestSerialWorker)
#include "tst_serialworker.moc"
