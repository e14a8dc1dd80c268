// Threads: a routine on a new thread, and suspending and stopping it at the
// safe points it passes, where it holds nothing the user-interface thread
// needs. A stopped thread is marked at once: its requests are refused from
// then on, so nothing needs to wait for a thread blocked in the system.
#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <map>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/qt/qt_backend.h"

namespace tk::qt {
namespace {

struct ThreadRecord {
    ThreadRoutine routine;
    int argument;
    std::thread thread;  // touched by the threads that start, wait for and release it
    std::mutex lock;
    std::condition_variable changed;
    bool alive = true;
    bool suspended = false;
    bool stopping = false;
    // Set with `stopping`; read without the lock, also by requests that
    // outlive the thread.
    std::shared_ptr<std::atomic<bool>> stopMark = std::make_shared<std::atomic<bool>>(false);
};

std::mutex tableLock;
std::map<int, std::shared_ptr<ThreadRecord>> threadTable;
int lastThread = 0;
// Threads still running when the toolkit stopped, under tableLock.
std::vector<std::shared_ptr<ThreadRecord>> leftRunning;

thread_local ThreadRecord* currentThread = nullptr;

// In the program run under GuardProcessEnd: where it tells the watcher its
// exit code; -1 when there is no watcher.
int watcherPipe = -1;

// The watcher's whole life: the program's exit code as soon as the program
// gives it, else (the program ended without a word: normally, or by a
// signal) the program's own end.
[[noreturn]] void WatchProgram(pid_t program, int fromProgram) {
    unsigned char code = 0;
    ssize_t got;
    do {
        got = ::read(fromProgram, &code, 1);
    } while (got < 0 && errno == EINTR);
    if (got == 1) ::_exit(code);
    int status = 0;
    while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        std::signal(WTERMSIG(status), SIG_DFL);
        ::raise(WTERMSIG(status));
        ::_exit(128 + WTERMSIG(status));
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

std::shared_ptr<ThreadRecord> FindThread(int thread) {
    std::lock_guard<std::mutex> hold(tableLock);
    auto found = threadTable.find(thread);
    return found == threadTable.end() ? nullptr : found->second;
}

void ThreadMain(std::shared_ptr<ThreadRecord> record) {
    currentThread = record.get();
    try {
        record->routine(record->argument);
    } catch (const ThreadStopped&) {
        // Stopped at a safe point: the normal way out of a stopped thread.
    } catch (...) {
        // Anything else ends the thread as well, never the program.
    }
    ReleaseOpenDrawings();
    currentThread = nullptr;
    {
        std::lock_guard<std::mutex> hold(record->lock);
        record->alive = false;
    }
    record->changed.notify_all();
    WakeUiThread();
}

bool IsAlive(ThreadRecord& record) {
    std::lock_guard<std::mutex> hold(record.lock);
    return record.alive;
}

void MarkStopped(ThreadRecord& record) {
    {
        std::lock_guard<std::mutex> hold(record.lock);
        record.stopping = true;
        *record.stopMark = true;
    }
    record.changed.notify_all();
    RefuseRequests(record.stopMark.get());
}

// Joins and forgets the threads that have ended; the caller is none of them.
void ForgetEndedThreads() {
    std::vector<std::shared_ptr<ThreadRecord>> ended;
    {
        std::lock_guard<std::mutex> hold(tableLock);
        for (auto entry = threadTable.begin(); entry != threadTable.end();) {
            if (!IsAlive(*entry->second) && entry->second.get() != currentThread) {
                ended.push_back(entry->second);
                entry = threadTable.erase(entry);
            } else {
                ++entry;
            }
        }
    }
    for (auto& record : ended)
        if (record->thread.joinable()) record->thread.join();
}

}  // namespace

int CountLiveThreads() {
    std::lock_guard<std::mutex> hold(tableLock);
    int live = 0;
    for (auto& entry : threadTable) live += IsAlive(*entry.second) ? 1 : 0;
    return live;
}

void ReleaseThreads() {
    std::vector<std::shared_ptr<ThreadRecord>> all;
    {
        std::lock_guard<std::mutex> hold(tableLock);
        for (auto& entry : threadTable) all.push_back(entry.second);
        threadTable.clear();
    }
    for (auto& record : all) {
        MarkStopped(*record);
        if (!record->thread.joinable()) continue;
        // A thread that has ended is joined; one still running is left to
        // end on its own, or to be cut short with the process.
        if (IsAlive(*record)) {
            record->thread.detach();
            std::lock_guard<std::mutex> hold(tableLock);
            leftRunning.push_back(record);
        } else {
            record->thread.join();
        }
    }
}

std::shared_ptr<const std::atomic<bool>> CurrentThreadStopMark() {
    return currentThread == nullptr ? nullptr : currentThread->stopMark;
}

}  // namespace tk::qt

namespace tk {

using namespace tk::qt;

int StartThread(ThreadRoutine routine, int argument) {
    if (routine == nullptr) return 0;
    ForgetEndedThreads();
    auto record = std::make_shared<ThreadRecord>();
    record->routine = routine;
    record->argument = argument;
    std::lock_guard<std::mutex> hold(tableLock);
    try {
        record->thread = std::thread(ThreadMain, record);
    } catch (const std::system_error&) {
        return 0;
    }
    const int number = ++lastThread;
    threadTable[number] = record;
    return number;
}

bool IsThreadAlive(int thread) {
    std::shared_ptr<ThreadRecord> record = FindThread(thread);
    if (record == nullptr) return false;
    std::lock_guard<std::mutex> hold(record->lock);
    return record->alive && !record->stopping;
}

void SuspendThread(int thread) {
    std::shared_ptr<ThreadRecord> record = FindThread(thread);
    if (record == nullptr) return;
    std::lock_guard<std::mutex> hold(record->lock);
    if (record->alive) record->suspended = true;
}

void ResumeThread(int thread) {
    std::shared_ptr<ThreadRecord> record = FindThread(thread);
    if (record == nullptr) return;
    {
        std::lock_guard<std::mutex> hold(record->lock);
        record->suspended = false;
    }
    record->changed.notify_all();
}

void StopThread(int thread) {
    std::shared_ptr<ThreadRecord> record = FindThread(thread);
    if (record == nullptr) return;
    MarkStopped(*record);
}

bool WaitForThreadEnd(int thread, int milliseconds) {
    std::shared_ptr<ThreadRecord> record = FindThread(thread);
    if (record == nullptr) return true;
    if (record.get() == currentThread) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, milliseconds));
    bool ended = false;
    if (OnUiThread() && QCoreApplication::instance() != nullptr) {
        // Serve the thread's requests to the controls (a stopped thread's are
        // refused) until it ends or the time is up; the user's input waits
        // until the program reads events again, which is never long.
        for (;;) {
            // Looked at before serving: what the thread asked for without
            // waiting before it ended is served before this returns.
            ended = !IsAlive(*record);
            ServeRequests();
            if (ended || std::chrono::steady_clock::now() >= deadline) break;
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            // A request does not wake this wait: look again soon.
            std::unique_lock<std::mutex> hold(record->lock);
            record->changed.wait_for(hold, std::chrono::milliseconds(1), [&] { return !record->alive; });
        }
    } else {
        std::unique_lock<std::mutex> hold(record->lock);
        ended = record->changed.wait_until(hold, deadline, [&] { return !record->alive; });
    }
    if (ended) ForgetEndedThreads();
    return ended;
}

void WaitForThreadEnd(int thread) {
    while (!WaitForThreadEnd(thread, 1000)) {
        std::shared_ptr<ThreadRecord> record = FindThread(thread);
        if (record == nullptr || record.get() == currentThread) return;
    }
}

void GuardProcessEnd() {
    if (watcherPipe >= 0) return;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t watcher = ::getpid();
    const pid_t program = ::fork();
    if (program < 0) {  // no child: the program runs as it is
        ::close(ends[0]);
        ::close(ends[1]);
        return;
    }
    if (program > 0) {
        ::close(ends[1]);
        WatchProgram(program, ends[0]);
    }
    // The program: it goes when its watcher goes (killed, say).
    ::close(ends[0]);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != watcher) ::_exit(1);
    watcherPipe = ends[1];
}

void EndProcessIfThreadsRemain(int exitCode) {
    bool remain = false;
    {
        std::lock_guard<std::mutex> hold(tableLock);
        for (auto& record : leftRunning) remain = remain || IsAlive(*record);
        if (!remain) leftRunning.clear();
    }
    // The readers of the folder tree and the file list are the program's
    // threads too: one blocked in a listing of a stalled mount would keep the
    // process from ending just as a worker would.
    remain = remain || CountBusyReaders() > 0;
    if (!remain) return;
    // A thread blocked in the kernel (a read of a hung file system) would
    // run into the static objects that exit() destroys, should its read
    // return meanwhile. The kernel ends it with the process, but only once
    // its read returns; the watcher ends now, with the exit code.
    std::fflush(nullptr);
    if (watcherPipe >= 0) {
        const unsigned char code = static_cast<unsigned char>(exitCode);
        while (::write(watcherPipe, &code, 1) < 0 && errno == EINTR) {
        }
    }
    std::_Exit(exitCode);
}

void ThreadSafePoint() {
    ThreadRecord* record = currentThread;
    if (record == nullptr) return;
    std::unique_lock<std::mutex> hold(record->lock);
    record->changed.wait(hold, [&] { return !record->suspended || record->stopping; });
    if (record->stopping) throw ThreadStopped{};
}

}  // namespace tk
