// Front-end figures for reads that do not return, with the real toolkit
// (offscreen unless a platform is set):
//  1. a read that does not return (a file system whose reads stall, as a hung
//     network share does): how long Abort takes, how long a keystroke waits
//     before, at and after Abort, and how long closing the program takes and
//     with which exit code (the program in a child process);
//  2. a file whose length reads as 0 but which yields data (/proc/self/pagemap):
//     the processor time the program uses while paused, and how long Abort
//     takes (in a child process, given up after a time limit).
// Prints plain figures. Part 1 needs FUSE (the tests' stalling file system)
// and says SKIPPED with the reason when it cannot mount it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "digest/sha256_digests.h"
#include "digest/sha512_digests.h"
#include "platform/toolkit.h"
#include "platform/toolkit_driver.h"
#include "ui/main_window.h"
#include "ui/tasks_worker.h"
#include "ui/text_tab.h"

#ifdef QUORVIL_STALL_MOUNT
#include "stall_mount.h"
#endif

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Summary {
    double median, p99, max;
    std::size_t count;
};

Summary Summarise(std::vector<double> samples)
{
    if (samples.empty()) {
        return {0, 0, 0, 0};
    }
    std::sort(samples.begin(), samples.end());
    auto at = [&](double fraction) { return samples[static_cast<std::size_t>(fraction * (samples.size() - 1))]; };
    return {at(0.5), at(0.99), samples.back(), samples.size()};
}

void ServePending()
{
    tk::Event event{};
    while (tk::drive::PollEvent(event)) {
        HandleEvent(event);
    }
}

// ---- reads that do not return, and files whose length reads as 0 ----------

// Serves events until `condition` holds or `seconds` pass.
bool ServeUntil(const std::function<bool()>& condition, double seconds)
{
    Clock::time_point start = Clock::now();
    while (!condition()) {
        if (MillisecondsSince(start) > seconds * 1000) {
            return false;
        }
        ServePending();
        tk::SleepMilliseconds(2);
    }
    return true;
}

void QueueOneFile(const std::string& path)
{
    tk::ClearListItems(TaskList);
    tk::AppendListItem(TaskList, path + "\nQueued");
    tk::SetChecked(OptionSha256, true);
}

// What the user sees of typing: a character typed at `typedAt` waits until
// the program reads its event. Serves the events waiting now and gives how
// long the first TextChanged among them waited (or -1 when none came), and
// in `clickMs` how long the handler of a click on `button` ran.
double ServeAndTimeKeystroke(Clock::time_point typedAt, int button, double* clickMs)
{
    double waited = -1;
    tk::Event event{};
    while (tk::drive::PollEvent(event)) {
        if (event.kind == tk::EventKind::TextChanged && event.control == TextInput && waited < 0) {
            waited = MillisecondsSince(typedAt);
        }
        Clock::time_point start = Clock::now();
        HandleEvent(event);
        if (event.kind == tk::EventKind::Click && event.control == button && clickMs != nullptr) {
            *clickMs = MillisecondsSince(start);
        }
    }
    return waited;
}

// A keystroke every 20 ms for `milliseconds`: how long each waited.
Summary KeystrokesFor(int milliseconds)
{
    std::vector<double> waits;
    Clock::time_point begin = Clock::now();
    while (MillisecondsSince(begin) < milliseconds) {
        Clock::time_point typed = Clock::now();
        tk::drive::TypeText(TextInput, "k");
        double waited = ServeAndTimeKeystroke(typed, -1, nullptr);
        if (waited >= 0) {
            waits.push_back(waited);
        }
        tk::SleepMilliseconds(20);
    }
    tk::drive::ReplaceText(TextInput, "");
    ServePending();
    return Summarise(waits);
}

// Starts this program again with `arguments`; its standard output comes back
// through `output` (a pipe's reading end).
pid_t StartChild(const std::vector<std::string>& arguments, int* output)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return -1;
    }
    std::vector<std::string> all{"/proc/self/exe"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t child = -1;
    std::string self = "/proc/self/exe";
    if (posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        child = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    *output = pipeEnds[0];
    return child;
}

// Reads one line from the child within `seconds`; false on its end or time.
bool ReadChildLine(int output, std::string& line, double seconds)
{
    line.clear();
    Clock::time_point start = Clock::now();
    for (;;) {
        int left = int(seconds * 1000 - MillisecondsSince(start));
        if (left <= 0) {
            return false;
        }
        pollfd wait{output, POLLIN, 0};
        if (poll(&wait, 1, left) <= 0) {
            continue;
        }
        char c;
        if (read(output, &c, 1) != 1) {
            return false;
        }
        if (c == '\n') {
            return true;
        }
        line += c;
    }
}

// Waits up to `seconds` for the child's end; its exit code, or -1 when it has
// not ended (or -2 - signal when a signal ended it).
int WaitChild(pid_t child, double seconds)
{
    Clock::time_point start = Clock::now();
    for (;;) {
        int status = 0;
        pid_t got = waitpid(child, &status, WNOHANG);
        if (got == child) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -2 - WTERMSIG(status);
        }
        if (MillisecondsSince(start) > seconds * 1000) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The child for closing: the program hashing `path`, whose read stalls; it
// says "closing" the moment it asks to close, then shuts down as the program does.
int ChildCloseWhileStalled(const std::string& path)
{
    StartUp();
    QueueOneFile(path);
    StartWorker();
    ServeUntil([] { return tk::GetListItemText(TaskList, 0, 1) == "?..."; }, 10);
    ServeUntil([] { return false; }, 0.3);  // the read is under way and stalled
    std::printf("closing\n");
    std::fflush(stdout);
    tk::drive::RequestClose();
    tk::Event event{};
    for (bool open = true; open;) {
        while (open && tk::drive::PollEvent(event)) {
            open = HandleEvent(event);
        }
        tk::SleepMilliseconds(1);
    }
    ShutDown();
    return 0;
}

// The child for a file whose length reads as 0: the program hashing
// /proc/self/pagemap; paused, then aborted. Prints its figures line by line.
int ChildLengthZero()
{
    StartUp();
    QueueOneFile("/proc/self/pagemap");
    StartWorker();
    ServeUntil([] { return tk::GetListItemText(TaskList, 0, 1) == "?..."; }, 10);
    ServeUntil([] { return false; }, 0.3);
    tk::drive::ClickButton(PauseButton);
    ServePending();
    ServeUntil([] { return false; }, 0.2);  // a pause takes effect within one read
    std::timespec cpuStart{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuStart);
    Clock::time_point wallStart = Clock::now();
    ServeUntil([] { return false; }, 1.0);
    std::timespec cpuEnd{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuEnd);
    double cpuMs = (cpuEnd.tv_sec - cpuStart.tv_sec) * 1e3 + (cpuEnd.tv_nsec - cpuStart.tv_nsec) / 1e6;
    std::printf("paused: the program used %.0f%% of a core (%.0f ms of processor time in %.0f ms)\n",
                100 * cpuMs / MillisecondsSince(wallStart), cpuMs, MillisecondsSince(wallStart));
    std::fflush(stdout);
    double abortMs = 0;
    tk::drive::ClickButton(AbortButton);
    Clock::time_point typed = Clock::now();
    tk::drive::TypeText(TextInput, "k");
    double keystroke = ServeAndTimeKeystroke(typed, AbortButton, &abortMs);
    std::printf("abort: %.1f ms, list %s; a keystroke typed just after Abort waited %.1f ms\n", abortMs,
                tk::CountListItems(TaskList) == 0 ? "empty" : "NOT empty", keystroke);
    std::fflush(stdout);
    ShutDown();
    return 0;
}

void MeasureLengthZero()
{
    int output = -1;
    pid_t child = StartChild({"--length-zero"}, &output);
    if (child < 0) {
        std::printf("length 0 (/proc/self/pagemap): could not start the child\n");
        return;
    }
    const double limit = 20;
    Clock::time_point start = Clock::now();
    std::string line;
    bool aborted = false;
    while (ReadChildLine(output, line, limit - MillisecondsSince(start) / 1000)) {
        std::printf("length 0 (/proc/self/pagemap), %s\n", line.c_str());
        aborted = aborted || line.rfind("abort:", 0) == 0;
    }
    if (!aborted) {
        std::printf("length 0 (/proc/self/pagemap), abort: did not return within %.0f s of the start "
                    "(the program was killed)\n", limit);
        kill(child, SIGKILL);
    }
    WaitChild(child, 10);
    close(output);
}

#ifdef QUORVIL_STALL_MOUNT
// Lets a stalled read go after `seconds`, unless told to stop first: a
// benchmark that waits for ever measures nothing.
class ReleaseLater {
public:
    ReleaseLater(quorvil::test::StallMount& mount, double seconds)
        : thread_([this, &mount, seconds] {
              std::unique_lock<std::mutex> hold(lock_);
              if (!changed_.wait_for(hold, std::chrono::duration<double>(seconds), [this] { return stop_; })) {
                  released_ = true;
                  mount.Release();
              }
          })
    {
    }
    ~ReleaseLater()
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    bool released() const { return released_; }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool stop_ = false;
    std::atomic<bool> released_{false};
    std::thread thread_;
};

void MeasureStalledRead()
{
    quorvil::test::StallMount mount({"read"});
    if (!mount.mounted()) {
        std::printf("stalled read: SKIPPED: %s\n", mount.reason().c_str());
        return;
    }
    const std::string path = mount.path() + "/stall.bin";
    const double limit = 5;  // seconds after which the read is let go

    QueueOneFile(path);
    StartWorker();
    ServeUntil([] { return tk::GetListItemText(TaskList, 0, 1) == "?..."; }, 10);
    ServeUntil([] { return false; }, 0.3);
    Summary before = KeystrokesFor(500);
    std::printf("stalled read, keystrokes while the worker waits: median %.2f ms, max %.2f ms (%zu)\n",
                before.median, before.max, before.count);

    double abortMs = 0, keystroke = 0;
    bool released = false;
    {
        ReleaseLater release(mount, limit);
        tk::drive::ClickButton(AbortButton);
        Clock::time_point typed = Clock::now();
        tk::drive::TypeText(TextInput, "k");
        keystroke = ServeAndTimeKeystroke(typed, AbortButton, &abortMs);
        released = release.released();
    }
    std::printf("stalled read, abort: %.1f ms%s, list %s; a keystroke typed just after Abort waited %.1f ms\n",
                abortMs, released ? " (returned only once the read was let go)" : "",
                tk::CountListItems(TaskList) == 0 ? "empty" : "NOT empty", keystroke);
    if (!released) {
        Summary after = KeystrokesFor(500);
        std::printf("stalled read, keystrokes after Abort while the read still waits: median %.2f ms, "
                    "max %.2f ms (%zu)\n", after.median, after.max, after.count);
    }
    mount.Release();
    tk::drive::ReplaceText(TextInput, "");
    ServePending();
    mount.Hold();

    int output = -1;
    pid_t child = StartChild({"--close-while-stalled", path}, &output);
    std::string line;
    if (child < 0 || !ReadChildLine(output, line, 30) || line != "closing") {
        std::printf("stalled read, close: the child did not get to closing\n");
        if (child > 0) {
            kill(child, SIGKILL);
            WaitChild(child, 10);
        }
    } else {
        Clock::time_point start = Clock::now();
        int code = WaitChild(child, limit);
        bool letGo = false;
        if (code == -1) {
            mount.Release();
            letGo = true;
            code = WaitChild(child, 30);
        }
        std::printf("stalled read, close: the program ended after %.1f ms with exit code %d%s\n",
                    MillisecondsSince(start), code, letGo ? " (only once the read was let go)" : "");
    }
    if (output >= 0) {
        close(output);
    }
    mount.Release();
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    setenv("LC_ALL", "C.UTF-8", 1);
    std::setlocale(LC_ALL, "C.UTF-8");
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc == 3 && std::strcmp(argv[1], "--close-while-stalled") == 0) {
        return ChildCloseWhileStalled(argv[2]);
    }
    if (argc == 2 && std::strcmp(argv[1], "--length-zero") == 0) {
        return ChildLengthZero();
    }

    StartUp();
#ifdef QUORVIL_STALL_MOUNT
    MeasureStalledRead();
#else
    std::printf("stalled read: SKIPPED: the test file system is not built here\n");
#endif
    ShutDown();
    MeasureLengthZero();
    return 0;
}
