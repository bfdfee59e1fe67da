// Linked into every test executable, not into the support library: nothing
// refers to it.
//
// Qt's network thread is detached. When the application object ends, the
// network manager stops the thread and waits for it, but the wait returns
// before the thread has run its exit handlers. QtCore drops the key of its
// handler when it unloads, so a thread that is not gone by then never lets go
// of its data, and LeakSanitizer fails a test that passed (more often the
// busier the machine). So, once the application object has ended, the
// process waits for such a thread to be gone before QtCore unloads.

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Qt names the thread after the manager's; the kernel keeps 15 bytes of it.
constexpr char threadName[] = "QNetworkAccessM";

bool networkThreadLeft() {
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return false;
    bool found = false;
    while (dirent* task = ::readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        char path[300];
        std::snprintf(path, sizeof path, "/proc/self/task/%s/comm", task->d_name);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char name[32] = {};
        const ssize_t n = ::read(fd, name, sizeof name - 1);
        ::close(fd);
        if (n > 0 && std::strncmp(name, threadName, sizeof threadName - 1) == 0) {
            found = true;
            break;
        }
    }
    ::closedir(tasks);
    return found;
}

// Destroyed at exit before QtCore's own exit handlers, which were registered
// before this executable's statics were made.
struct WaitForNetworkThread {
    ~WaitForNetworkThread() {
        // A manager outliving the application object keeps its thread running.
        if (QCoreApplication::instance()) return;
        for (int waited = 0; waited < 10000 && networkThreadLeft(); waited += 5)
            ::usleep(5000);
    }
} waitForNetworkThread;

} // namespace
