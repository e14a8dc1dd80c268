// Front-end figures with the real toolkit (offscreen unless a platform is set).
//
//  1. Keystroke: one typed character at the end of a text of 1 KiB, 64 KiB
//     and 1 MiB: the toolkit's edit, then its event with the recompute of the
//     four digests and the repaint that follows.
//  2. Runs through the window, made as a user makes them: the folder in the
//     folder tree, every file of it selected, SHA256, "Next", "Start". Timed
//     from the click on Start to the digest in the last row. The files hold
//     random data and are kept in the page cache while they are measured
//     (mapped and locked: some systems drop cached files within minutes);
//     the same files are hashed by the engine alone (no progress routine) and
//     by `openssl dgst -sha256` in the same run. The 100 ms holds of the full
//     ring at the end of each file (two for a file whose length is a non-zero
//     multiple of 65,536) are printed separately.
//       - one file of 1 GiB
//       - 100 files of 10 MiB
//       - 10,000 files of 4 KiB (--small N hashes N of them; the figures are
//         then extrapolated to 10,000, and the line says so)
//
// Options: --small N, --runs N (best of N, the three ways alternated),
// --data FOLDER (keeps the files there, and uses them again next time),
// --only keys|runs|1GiB|10MiB|4KiB (the keystrokes, the three runs, or one run).
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Keeps a set's files in the page cache while it is measured. Reading them
// once is not enough on every machine: some systems (this project's virtual
// machines among them) drop cached pages within minutes even with memory to
// spare, and the 10,000-file run lasts 17 minutes, so later files would be
// read from the disk. Each file is mapped and its pages locked, which keeps
// them cached until the pin is dropped. Where locking is not allowed, the
// files are read once instead, and the pin says so.
class PageCachePin {
public:
    explicit PageCachePin(const std::vector<std::string>& paths)
    {
        for (const std::string& path : paths) {
            if (!Lock(path)) {
                ReadThrough(path);
                ++unlocked_;
            }
        }
    }
    ~PageCachePin()
    {
        for (const auto& [address, size] : mappings_) {
            ::munlock(address, size);
            ::munmap(address, size);
        }
    }
    PageCachePin(const PageCachePin&) = delete;
    PageCachePin& operator=(const PageCachePin&) = delete;

    int Unlocked() const { return unlocked_; }
    int LastError() const { return error_; }

private:
    bool Lock(const std::string& path)
    {
        int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0) {
            error_ = errno;
            return false;
        }
        struct stat info {};
        if (::fstat(file, &info) != 0 || info.st_size <= 0) {
            error_ = errno;
            ::close(file);
            return info.st_size == 0;  // an empty file has nothing to keep
        }
        const auto size = static_cast<std::size_t>(info.st_size);
        void* address = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, file, 0);
        error_ = address == MAP_FAILED ? errno : error_;
        ::close(file);
        if (address == MAP_FAILED) {
            return false;
        }
        if (::mlock(address, size) != 0) {
            error_ = errno;
            ::munmap(address, size);
            return false;
        }
        mappings_.emplace_back(address, size);
        return true;
    }

    static void ReadThrough(const std::string& path)
    {
        std::vector<char> buffer(1 << 20);
        std::ifstream in(path, std::ios::binary);
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        }
    }

    std::vector<std::pair<void*, std::size_t>> mappings_;
    int unlocked_ = 0;
    int error_ = 0;
};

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

// The probe: another thread that sleeps through the holds (the run cannot
// end before them), then looks every 2 ms whether the worker has ended, a
// look that costs the window's thread nothing (asking the list itself every
// 2 ms would wake that thread 50 times in each full ring's 100 ms, which the
// program never does). Then it asks the list for the last row's digest:
// that request is served after every write the worker sent before it ended.
// It notes the time and wakes the main loop with a notice of its own.
// Meanwhile the user-interface thread runs the program's own loop: it waits
// for events and serves the worker's requests as they come, as the program
// does.
constexpr int ProbeNotice = 0x51BE;
int LastRow = 0;
int HoldsMilliseconds = 0;
std::vector<int> Workers;  // the run's, taken on the window's thread before the probe starts
Clock::time_point RunStarted;
double RunMilliseconds = 0;

int LastRowProbe(int)
{
    std::this_thread::sleep_until(RunStarted + std::chrono::milliseconds(HoldsMilliseconds - 50));
    while (std::any_of(Workers.begin(), Workers.end(), [](int thread) { return tk::IsThreadAlive(thread); })) {
        tk::SleepMilliseconds(2);
    }
    const bool hashed = tk::GetListItemText(TaskList, LastRow, 1).size() == 64;
    RunMilliseconds = hashed ? MillisecondsSince(RunStarted) : -1;
    tk::PostEvent(tk::Event{tk::EventKind::Notice, -1, ProbeNotice});
    return 0;
}

// The program's main loop until the probe's notice comes.
void RunUntilProbeNotice()
{
    for (;;) {
        tk::Event event = tk::WaitForEvent();
        if (event.kind == tk::EventKind::Notice && event.control == -1 && event.detail == ProbeNotice) {
            return;
        }
        HandleEvent(event);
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

// The full ring's 100 ms holds of a run: two for a file whose length is a
// non-zero multiple of 65,536.
int HoldsOf(const FileSet& set, int count)
{
    const bool twice = set.size > 0 && set.size % 65536 == 0;
    return count * (twice ? 2 : 1) * 100;
}

double ThroughTheWindow(const fs::path& folder, int count, int holds)
{
    if (!QueueFolder(folder, count)) {
        return -1;
    }
    LastRow = count - 1;
    HoldsMilliseconds = holds;
    RunStarted = Clock::now();
    tk::drive::ClickButton(StartButton);
    ServePending();
    Workers = RunWorkerThreads();
    int probe = tk::StartThread(LastRowProbe, 0);
    RunUntilProbeNotice();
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
    PageCachePin pin(paths);
    if (pin.Unlocked() > 0) {
        std::printf("    %d of %d files could not be locked in the page cache (%s); they were read once, and the "
                    "system may drop them during the run\n",
                    pin.Unlocked(), count, std::strerror(pin.LastError()));
    }
    std::vector<double> window, engine, openssl;
    for (int run = 0; run < runs; ++run) {
        engine.push_back(EngineAlone(paths));
        window.push_back(ThroughTheWindow(folder, count, HoldsOf(set, count)));
        openssl.push_back(OpensslDgst(folder));
    }
    double best = *std::min_element(window.begin(), window.end());
    double alone = *std::min_element(engine.begin(), engine.end());
    double other = *std::min_element(openssl.begin(), openssl.end());
    const double holds = HoldsOf(set, count);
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
    if (only != "keys") {
        // Before the folder tree reads the folder: it reads subfolders once.
        for (const FileSet& set : sets) {
            if (only != "" && only != "runs" && only != set.name) continue;
            MakeFiles(data / set.name, set.size, countOf(set));
        }
    }

    StartUp();
    if (only == "" || only == "keys") {
        for (std::size_t size : {std::size_t{1} << 10, std::size_t{64} << 10, std::size_t{1} << 20}) {
            MeasureKeystroke(size);
        }
        tk::drive::ReplaceText(TextInput, "");
        ServePending();
    }
    if (only != "keys") {
        std::printf("files of random data, in the page cache; SHA-256; times from the click on Start to the "
                    "last row's digest\n");
        for (const FileSet& set : sets) {
            if (only != "" && only != "runs" && only != set.name) continue;
            MeasureRun(data, set, countOf(set), runs);
            std::fflush(stdout);
        }
    }
    ShutDown();
    if (!keep) {
        std::error_code ignored;
        fs::remove_all(data, ignored);
    }
    return 0;
}
