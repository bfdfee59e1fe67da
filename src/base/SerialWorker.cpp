/*
 * Implements SerialWorker. post queues a task under the mutex and starts the thread on first use.
 * run takes tasks one at a time and runs each with the mutex released. flush waits on done_. The
 * destructor sets ending_ and joins the thread.
 */
#include "base/SerialWorker.h"

SerialWorker::~SerialWorker() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void SerialWorker::post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
        // The thread is started under the lock, so two concurrent first posts cannot both start
        // one.
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
}

void SerialWorker::flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return tasks_.empty() && !running_; });
}

void SerialWorker::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return !tasks_.empty() || ending_; });
        // When ending, tasks still queued are run first; the thread returns only once the queue is
        // empty.
        if (tasks_.empty()) return; // ending, nothing left
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        running_ = true;
        lock.unlock();
        task();
        task = nullptr; // what it holds goes before the queue counts as done
        lock.lock();
        running_ = false;
        if (tasks_.empty()) done_.notify_all();
    }
}
