// Front-end figures with the real toolkit (offscreen unless a platform is set).
//
//  1. Keystroke: one typed character at the end of a text of 1 KiB, 64 KiB
//     and 1 MiB: the toolkit's edit, then its event with the recompute of the
//     four digests and the repaint that follows.
//  2. Runs through the window, made as a user makes them: the folder in the
//     folder tree, every file of it selected, SHA256, "Next", "Start". Timed
//     from the click on Start to the digest in the last row. The files hold
//     random data and are read once before (so they are in the page cache);
//     the same files are hashed by the engine alone (no progress routine) and
//     by `openssl dgst -sha256` in the same run. The 100 ms holds of the full
//     ring at the end of each file (two for a file whose length is a non-zero
//     multiple of 65,536) are printed separately.
//       - one file of 1 GiB
//       - 100 files of 10 MiB
//       - 10,000 files of 4 KiB (--small N hashes N of them; the figures are
//         then extrapolated to 10,000, and the line says so)
//  3. A read that does not return (a file system whose reads stall, as a hung
//     network share does): how long Abort takes, how long a keystroke waits
//     before, at and after Abort, and how long closing the program takes and
//     with which exit code (the program in a child process). Needs FUSE; says
//     SKIPPED with the reason when it cannot mount its file system.
//  4. A file whose length reads as 0 but which yields data (/proc/self/pagemap):
//     the processor time the worker uses while paused, and how long Abort
//     takes (in a child process, given up after a time limit).
//
// Options: --small N, --runs N (best of N, the three ways alternated),
// --data FOLDER (keeps the files there, and uses them again next time),
// --only keys|runs|stall.
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "digest/sha256_digests.h"
#include "platform/toolkit.h"
#include "platform/toolkit_driver.h"
#include "ui/main_window.h"
#include "ui/tasks_worker.h"
#include "ui/text_tab.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> samples)
{
    if (samples.empty()) {
        return 0;
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

double Max(const std::vector<double>& samples)
{
    return samples.empty() ? 0 : *std::max_element(samples.begin(), samples.end());
}

void ServePending()
{
    tk::Event event{};
    while (tk::drive::PollEvent(event)) {
        HandleEvent(event);
    }
}

// ---- keystrokes ---------------------------------------------------------------

void MeasureKeystroke(std::size_t size)
{
    std::string text(size - 1, ' ');
    for (std::size_t at = 0; at < text.size(); ++at) {
        text[at] = static_cast<char>('a' + at % 26);
    }
    std::vector<double> edit, handling, total;
    const int runs = size >= (std::size_t{1} << 20) ? 9 : 25;
    for (int run = 0; run < runs; ++run) {
        tk::drive::ReplaceText(TextInput, text);  // room for one more character
        ServePending();
        Clock::time_point start = Clock::now();
        tk::drive::TypeText(TextInput, "x");
        double edited = MillisecondsSince(start);
        Clock::time_point handled = Clock::now();
        ServePending();  // the change event: four digests, the fields, the repaint
        edit.push_back(edited);
        handling.push_back(MillisecondsSince(handled));
        total.push_back(MillisecondsSince(start));
    }
    std::size_t held = tk::GetTextInSystemCodePage(TextInput).size();
    std::vector<double> refresh;  // of the event's time: the digests and their fields alone
    for (int run = 0; run < runs; ++run) {
        Clock::time_point start = Clock::now();
        RefreshTextDigests();
        refresh.push_back(MillisecondsSince(start));
    }
    std::printf("keystroke at the end of %7zu bytes: %7.2f ms median, %7.2f ms max "
                "(edit %.2f ms, event with recompute and repaint %.2f ms, of which RefreshTextDigests %.2f ms; "
                "%d runs)%s\n",
                size, Median(total), Max(total), Median(edit), Median(handling), Median(refresh), runs,
                held != size ? " (the input held less)" : "");
}

// ---- the files ------------------------------------------------------------------

struct FileSet {
    const char* name;
    std::uint64_t size;
    int count;
};

// Writes `count` files of random bytes, or keeps those already there.
std::vector<std::string> MakeFiles(const fs::path& folder, std::uint64_t size, int count)
{
    fs::create_directories(folder);
    std::vector<std::string> paths;
    std::mt19937_64 random(size * 7919 + static_cast<std::uint64_t>(count));
    std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
    for (int k = 0; k < count; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "f%05d.bin", k);
        fs::path file = folder / name;
        std::u8string text = file.u8string();
        paths.emplace_back(text.begin(), text.end());
        std::error_code error;
        if (fs::file_size(file, error) == size && !error) {
            continue;
        }
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        for (std::uint64_t left = size; left > 0;) {
            for (auto& word : block) {
                word = random();
            }
            auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size() * 8));
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(chunk));
            left -= chunk;
        }
    }
    return paths;
}

// Reads every file once, so that all of them are in the page cache.
void ReadThrough(const std::vector<std::string>& paths)
{
    std::vector<char> buffer(1 << 20);
    for (const std::string& path : paths) {
        std::ifstream in(path, std::ios::binary);
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        }
    }
}

double EngineAlone(const std::vector<std::string>& paths)
{
    Clock::time_point start = Clock::now();
    for (const std::string& path : paths) {
        if (Sha256FileDigest(path, nullptr).size() != 64) {
            std::printf("the engine could not read %s\n", path.c_str());
        }
    }
    return MillisecondsSince(start);
}

double OpensslDgst(const fs::path& folder)
{
    std::u8string text = folder.u8string();
    std::string command = "cd '" + std::string(text.begin(), text.end()) +
                          "' && find . -name 'f*.bin' -print0 | xargs -0 openssl dgst -sha256 >/dev/null 2>&1";
    Clock::time_point start = Clock::now();
    int status = std::system(command.c_str());
    double elapsed = MillisecondsSince(start);
    return status == 0 ? elapsed : -1;
}

// ---- through the window ------------------------------------------------------

// The probe: another thread of the toolkit that looks at the last row every
// 2 ms (as the screen would show it) and notes when its digest is there. The
// user-interface thread serves the worker and the probe meanwhile, as it does
// in the program's own wait for events.
int LastRow = 0;
Clock::time_point RunStarted;
double RunMilliseconds = 0;

int LastRowProbe(int)
{
    for (;;) {
        if (tk::GetListItemText(TaskList, LastRow, 1).size() == 64) {
            RunMilliseconds = MillisecondsSince(RunStarted);
            return 0;
        }
        tk::SleepMilliseconds(2);
    }
}

bool QueueFolder(const fs::path& folder, int count)
{
    std::u8string text = folder.u8string();
    tk::SelectTab(MainPanel, FilesTab);
    if (!tk::drive::SelectTreeFolder(FolderTree, std::string(text.begin(), text.end()))) {
        std::printf("the folder tree did not find %s\n", folder.c_str());
        return false;
    }
    ServePending();
    // The file list may list the folder in the background: wait for it.
    for (int wait = 0; tk::CountListItems(FileList) < count && wait < 20000; ++wait) {
        ServePending();
        tk::SleepMilliseconds(1);
    }
    if (tk::CountListItems(FileList) != count) {
        std::printf("the file list shows %d files of %d\n", tk::CountListItems(FileList), count);
        return false;
    }
    for (int row = 0; row < count; ++row) {  // select all
        tk::drive::SelectListItem(FileList, row, true);
    }
    tk::drive::CheckOption(OptionSha256);
    tk::drive::ClickButton(NextButton);
    ServePending();
    return tk::CountListItems(TaskList) == count;
}

double ThroughTheWindow(const fs::path& folder, int count)
{
    if (!QueueFolder(folder, count)) {
        return -1;
    }
    LastRow = count - 1;
    RunStarted = Clock::now();
    tk::drive::ClickButton(StartButton);
    ServePending();
    int probe = tk::StartThread(LastRowProbe, 0);
    tk::WaitForThreadEnd(probe);
    double elapsed = RunMilliseconds;
    while (IsWorkerAlive()) {
        ServePending();
        tk::SleepMilliseconds(1);
    }
    ServePending();
    return elapsed;
}

void MeasureRun(const fs::path& data, const FileSet& set, int count, int runs)
{
    fs::path folder = data / set.name;
    std::vector<std::string> paths = MakeFiles(folder, set.size, count);  // made before start-up
    ReadThrough(paths);
    std::vector<double> window, engine, openssl;
    for (int run = 0; run < runs; ++run) {
        engine.push_back(EngineAlone(paths));
        window.push_back(ThroughTheWindow(folder, count));
        openssl.push_back(OpensslDgst(folder));
    }
    double best = *std::min_element(window.begin(), window.end());
    double alone = *std::min_element(engine.begin(), engine.end());
    double other = *std::min_element(openssl.begin(), openssl.end());
    const bool twice = set.size > 0 && set.size % 65536 == 0;
    const double holds = count * (twice ? 2 : 1) * 100.0;
    double scale = static_cast<double>(set.count) / count;
    char label[96];
    std::snprintf(label, sizeof label, "%d x %s", set.count, set.name);
    if (best < 0) {
        std::printf("run %-18s: through the window FAILED\n", label);
        return;
    }
    std::printf("run %-18s: through the window %9.0f ms; holds %d x 100 ms = %7.0f ms; rest %7.0f ms; "
                "engine alone %6.0f ms; openssl dgst %6.0f ms; window / (holds + engine) %.3f; "
                "window - holds %.0f ms%s\n",
                label, best * scale, static_cast<int>(holds / 100 * scale), holds * scale,
                (best - holds - alone) * scale, alone * scale, other * scale, best / (holds + alone),
                (best - holds) * scale, count != set.count ? "  (EXTRAPOLATED)" : "");
    if (count != set.count) {
        std::printf("    measured with %d files (x %.1f for the line above): window %.0f ms, engine %.0f ms, "
                    "openssl %.0f ms; best of %d\n",
                    count, scale, best, alone, other, runs);
    } else {
        std::printf("    best of %d\n", runs);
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

    int small = 10000;
    int runs = 1;
    std::string only;
    fs::path data;
    for (int k = 1; k + 1 < argc; k += 2) {
        if (std::strcmp(argv[k], "--small") == 0) {
            small = std::max(1, std::atoi(argv[k + 1]));
        } else if (std::strcmp(argv[k], "--runs") == 0) {
            runs = std::max(1, std::atoi(argv[k + 1]));
        } else if (std::strcmp(argv[k], "--data") == 0) {
            data = argv[k + 1];
        } else if (std::strcmp(argv[k], "--only") == 0) {
            only = argv[k + 1];
        }
    }
    const bool keep = !data.empty();
    if (!keep) {
        data = fs::temp_directory_path() /
               ("quorvil-bench-" + std::to_string(Clock::now().time_since_epoch().count()));
    }

    const FileSet sets[] = {
        {"1GiB", std::uint64_t{1} << 30, 1},
        {"10MiB", std::uint64_t{10} << 20, 100},
        {"4KiB", std::uint64_t{4} << 10, 10000},
    };
    auto countOf = [&](const FileSet& set) { return set.count == 10000 ? std::min(small, 10000) : set.count; };
    const bool keys = only.empty() || only == "keys";
    const bool wholeRuns = only.empty() || only == "runs";
    if (wholeRuns) {
        // Before the folder tree reads the folder: it reads subfolders once.
        for (const FileSet& set : sets) {
            MakeFiles(data / set.name, set.size, countOf(set));
        }
    }

    StartUp();
    if (keys) {
        for (std::size_t size : {std::size_t{1} << 10, std::size_t{64} << 10, std::size_t{1} << 20}) {
            MeasureKeystroke(size);
        }
        tk::drive::ReplaceText(TextInput, "");
        ServePending();
    }
    if (wholeRuns) {
        std::printf("files of random data, in the page cache; SHA-256; times from the click on Start to the "
                    "last row's digest\n");
        for (const FileSet& set : sets) {
            MeasureRun(data, set, countOf(set), runs);
            std::fflush(stdout);
        }
    }
    if (only.empty() || only == "stall") {
#ifdef QUORVIL_STALL_MOUNT
        MeasureStalledRead();
#else
        std::printf("stalled read: SKIPPED: the test file system is not built here\n");
#endif
    }
    ShutDown();
    if (only.empty() || only == "stall") MeasureLengthZero();
    if (!keep) {
        std::error_code ignored;
        fs::remove_all(data, ignored);
    }
    return 0;
}
