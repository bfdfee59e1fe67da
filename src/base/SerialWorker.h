#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Runs tasks one after another on a thread of its own, in the order they were
// posted, without the poster waiting for them. The thread starts with the
// first task and then stays, asleep until the next one, so posting costs no
// thread start (a pool would end an idle thread and start a new one).
class SerialWorker {
  public:
    SerialWorker() = default;
    // Runs what was posted, then ends the thread.
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    void post(std::function<void()> task);
    // Returns once every task posted so far has run.
    void flush();

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_; // a task was posted, or the end
    std::condition_variable done_; // the queue ran empty
    std::deque<std::function<void()>> tasks_;
    bool running_ = false; // a task is being run
    bool ending_ = false;
    std::thread thread_;
};
