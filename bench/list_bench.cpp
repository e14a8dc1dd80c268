// Checksum lists at scale, with the real toolkit (offscreen unless a platform
// is set). Everything it needs is written into a temporary folder. For each
// goal it prints the figure, a reference measured in the same run and the
// ratio:
//
//  1. Reading a list of 1,000,000 SHA-256 entries (names of about 60 bytes)
//     into entries, as "Verify with checksum file…" reads it on its file
//     job, against a plain line split of the same file (std::getline).
//  2. The peak memory of that read (VmHWM, reset before it), against the
//     file's size, and the bytes the entries take each.
//  3. The same list through the window: the time from the file job's start
//     to the rows, and the longest the window's thread spent in one event
//     (--rows N takes the first N entries; the rows are the toolkit's), its
//     peak memory, and Abort (which empties the rows) right after.
//  4. Verifying 10,000 files of 4 KiB through the window, from the list's
//     choice to the summary, against `sha256sum -c` on the same list
//     (goal: ratio at most 1.0).
//  5. Verifying four files of 256 MiB through the window against one core
//     hashing them one after another with the engine (goal: at least 1.6
//     times as fast on 2 cores).
//
// The files are hashed from the page cache (each set is read once first).
//  6. With a million rows (--only scale): repeated loads and the memory
//     after each, the run that marks every row, Copy all hashes, Copy as
//     checksum lines, Save, the last row, the rows replaced by a list of one
//     line, "Next" on a folder of 100,000 files and a drop of it, and the
//     close; each with the longest event of the window's thread.
//
// Options: --rows N (part 3), --only read|rows|small|large|scale|next.
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "digest/sha256_digests.h"
#include "platform/toolkit.h"
#include "platform/toolkit_driver.h"
#include "ui/checksum_files.h"
#include "ui/file_jobs.h"
#include "ui/main_window.h"
#include "ui/row_sweeps.h"
#include "ui/task_list_menu.h"
#include "ui/tasks_worker.h"
#include "ui/verification.h"
#include "ui/verification_marks.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A figure of /proc/self/status in kB ("VmHWM", "VmRSS"); 0 where there is none.
long StatusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, key.size(), key) == 0) {
            return std::atol(line.c_str() + key.size());
        }
    }
    return 0;
}

// Sets VmHWM back to the resident size of now.
void ResetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::string PathText(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A list of `entries` SHA-256 entries, names of about 60 bytes in a few
// hundred folders; the digests are made up (nothing is hashed here).
void WriteLargeList(const fs::path& file, int entries)
{
    std::ofstream out(file, std::ios::binary);
    std::mt19937_64 random(7);
    static const char Hex[] = "0123456789abcdef";
    std::string line;
    for (int entry = 0; entry < entries; ++entry) {
        line.clear();
        for (int digit = 0; digit < 64; digit += 16) {
            std::uint64_t bits = random();
            for (int at = 0; at < 16; ++at, bits >>= 4) {
                line += Hex[bits & 15];
            }
        }
        char name[96];
        std::snprintf(name, sizeof name, "  photos/%04d/holiday-album-part-%03d/IMG_%07d_edited-final.jpg\n",
                      1990 + entry % 30, entry % 347, entry);
        line += name;
        out << line;
    }
}

double LineSplitMilliseconds(const fs::path& file, std::size_t& lines)
{
    const auto start = Clock::now();
    std::ifstream in(file, std::ios::binary);
    std::string line;
    lines = 0;
    while (std::getline(in, line)) {
        ++lines;
    }
    return MillisecondsSince(start);
}

void ReadAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    while (in.read(buffer.data(), std::streamsize(buffer.size())) || in.gcount() > 0) {
    }
}

// ---- the window ----------------------------------------------------------------

double LongestEventMilliseconds = 0;

// Serves the program's events until `until` says so after one (or, with no
// event waiting, after an Other event of no control). Each turn is timed
// whole, the toolkit's own work in it too (a paint, a list filled from a
// folder's reader): the window's thread does nothing else meanwhile.
template <typename Until>
void ServeUntil(Until until)
{
    for (;;) {
        tk::Event event{tk::EventKind::Other, -1, 0};
        const auto start = Clock::now();
        const bool got = tk::drive::PollEvent(event);
        if (got) {
            HandleEvent(event);
        }
        LongestEventMilliseconds = std::max(LongestEventMilliseconds, MillisecondsSince(start));
        if (until(got ? event : tk::Event{tk::EventKind::Other, -1, 0})) {
            return;
        }
        if (!got) {
            tk::SleepMilliseconds(1);
        }
    }
}

bool IsNotice(const tk::Event& event, int detail)
{
    return event.kind == tk::EventKind::Notice && event.control == TaskList && event.detail == detail;
}

// "Verify with checksum file…" on `list` through the window: the time to the
// rows (the file job read and the rows filled) and to the run's summary.
struct Verified {
    double rowsMilliseconds = 0;
    double endMilliseconds = 0;
    double longestEvent = 0;
    double abortMilliseconds = 0;
    int rows = 0;
    bool allMatched = false;
};

Verified VerifyThroughTheWindow(const fs::path& list, bool waitForTheRun)
{
    Verified verified;
    LongestEventMilliseconds = 0;
    const auto start = Clock::now();
    VerifyWithChecksumFile(PathText(list));
    ServeUntil([](const tk::Event& event) { return IsNotice(event, FileJobDoneNotice) && !IsFileJobBusy(); });
    verified.rowsMilliseconds = MillisecondsSince(start);
    verified.rows = tk::CountListItems(TaskList);
    if (waitForTheRun) {
        ServeUntil([](const tk::Event& event) { return IsNotice(event, VerificationEndedNotice); });
        verified.endMilliseconds = MillisecondsSince(start);
        verified.allMatched = !VerificationFoundFaults();
    } else {
        // Abort empties the rows.
        const auto aborted = Clock::now();
        AbortWorker();
        verified.abortMilliseconds = MillisecondsSince(aborted);
    }
    verified.longestEvent = LongestEventMilliseconds;
    return verified;
}


// ---- a million rows: what the user does with them ------------------------------

// Serves until `done` holds after an event; the longest event in between.
template <typename Done>
double LongestEventUntil(Done done, double& milliseconds)
{
    LongestEventMilliseconds = 0;
    const auto start = Clock::now();
    if (!done()) {
        ServeUntil([&](const tk::Event&) { return done(); });
    }
    milliseconds = MillisecondsSince(start);
    return LongestEventMilliseconds;
}

void Figure(const char* what, double milliseconds, double longest, const char* goal)
{
    std::printf("%-44s %10.1f ms  | longest event %7.1f ms  (%s)\n", what, milliseconds, longest, goal);
}

// "Next" on a folder of 100,000 files, and a drop of it.
void ManyFilesFigures(const fs::path& data)
{
    double milliseconds = 0;
    double longest = 0;
    constexpr int Files = 100000;
    const fs::path folder = data / "many";
    fs::create_directories(folder);
    for (int file = 0; file < Files; ++file) {
        std::ofstream(folder / ("file-" + std::to_string(file) + ".dat"));
    }
    tk::SelectTab(MainPanel, FilesTab);
    auto start = Clock::now();
    LongestEventMilliseconds = 0;
    tk::drive::SelectTreeFolder(FolderTree, PathText(folder) + "/");
    ServeUntil([&](const tk::Event&) { return tk::CountListItems(FileList) >= Files; });
    Figure("a folder of 100,000 files chosen: listed", MillisecondsSince(start), LongestEventMilliseconds,
           "the file list");
    // Every file, as Ctrl+A selects them.
    tk::GiveFocus(FileList);
    ServeUntil([](const tk::Event&) { return true; });
    tk::drive::PressControlKey('A', false);
    ServeUntil([](const tk::Event&) { return true; });
    std::printf("%-44s %10zu\n", "  files selected", tk::SelectedListItems(FileList).size());
    tk::drive::ClickButton(NextButton);
    start = Clock::now();
    longest = LongestEventUntil([] { return tk::CountListItems(TaskList) == Files; }, milliseconds);
    Figure("\"Next\" with the 100,000 selected: rows", MillisecondsSince(start), longest, "goal within 3 s");
    tk::ClearListItems(TaskList);
    tk::drive::DropFiles(TaskList, {PathText(folder)}, false);
    start = Clock::now();
    longest = LongestEventUntil([] { return tk::CountListItems(TaskList) == Files; }, milliseconds);
    Figure("the folder dropped: rows", MillisecondsSince(start), longest, "goal within 3 s");
}

void ScaleFigures(const fs::path& data, const fs::path& large, int entries)
{
    // Loads of the same list, one after another: the memory after each.
    for (int load = 1; load <= 4; ++load) {
        LongestEventMilliseconds = 0;
        const auto start = Clock::now();
        VerifyWithChecksumFile(PathText(large));
        ServeUntil([](const tk::Event& event) { return IsNotice(event, FileJobDoneNotice) && !IsFileJobBusy(); });
        const double rows = MillisecondsSince(start);
        // The rows replaced are freed on a thread of their own: a moment for it.
        const auto settle = Clock::now();
        ServeUntil([&](const tk::Event&) { return MillisecondsSince(settle) > 500; });
        char what[64];
        std::snprintf(what, sizeof what, "load %d of the list: time to rows", load);
        std::printf("%-44s %10.1f ms  | longest event %7.1f ms  | VmRSS 0.5 s after %7.1f MB  (%d rows)\n", what, rows,
                    LongestEventMilliseconds, double(StatusKilobytes("VmRSS")) / 1e3, tk::CountListItems(TaskList));
    }
    // The run over them: none of the files is there, so each row gets its
    // mark at once; to the summary.
    double milliseconds = 0;
    double longest =
        LongestEventUntil([] { return !IsWorkerAlive() && tk::drive::IsControlShown(TaskNotice); }, milliseconds);
    Figure("the run to its summary, every row marked", milliseconds, longest, "marks; goal at most 100 ms a hold");
    std::printf("%-44s %s\n", "  the summary", tk::GetControlText(TaskNotice).substr(0, 100).c_str());

    // Rows with digests, as after a run of "Next".
    {
        std::vector<std::string> cells;
        cells.reserve(2 * std::size_t(entries));
        const std::string digest(64, 'c');
        for (int row = 0; row < entries; ++row) {
            cells.push_back(PathText(data / "files") + "/photos/" + std::to_string(1990 + row % 30) + "/IMG_" +
                            std::to_string(row) + "_edited-final.jpg");
            cells.push_back(digest);
        }
        tk::ReplaceListItems(TaskList, std::move(cells));
        ForgetVerification();
        tk::SetControlText(StartButton, "Start SHA256");
        // Drawn, and the rows they replaced freed, before the copies.
        const auto settle = Clock::now();
        ServeUntil([&](const tk::Event&) { return MillisecondsSince(settle) > 500; });
    }
    tk::drive::ClickButton(CopyButton);
    longest = LongestEventUntil([] { return !IsSweepingRows() && !tk::drive::ReadClipboardText().empty(); },
                                milliseconds);
    Figure("Copy all hashes", milliseconds, longest, "goal within 2 s, at most 100 ms a hold");
    std::printf("%-44s %10.1f MB\n", "  the text copied", double(tk::drive::ReadClipboardText().size()) / 1e6);
    tk::PutClipboardText("");
    tk::drive::ChooseListMenuEntry(TaskList, -1, CopyLinesEntry);
    longest = LongestEventUntil([] { return !IsSweepingRows() && !tk::drive::ReadClipboardText().empty(); },
                                milliseconds);
    Figure("Copy as checksum lines", milliseconds, longest, "goal within 2 s, at most 100 ms a hold");
    tk::PutClipboardText("");
    const fs::path saved = data / "saved" / "SHA256SUMS";
    fs::create_directories(saved.parent_path());
    tk::HideNotice(TaskNotice);
    tk::drive::ScriptDialogs({PathText(saved)}, {true});
    tk::drive::ChooseListMenuEntry(TaskList, -1, SaveEntry);
    longest = LongestEventUntil(
        [] { return !IsSweepingRows() && !IsFileJobBusy() && tk::drive::IsControlShown(TaskNotice); }, milliseconds);
    Figure("Save as checksum file", milliseconds, longest, "goal within 2 s, at most 100 ms a hold");
    std::printf("%-44s %s (%.1f MB)\n", "  said", tk::GetControlText(TaskNotice).substr(0, 40).c_str(),
                fs::exists(saved) ? double(fs::file_size(saved)) / 1e6 : -1.0);
    tk::drive::ScriptDialogs({}, {});
    {
        const auto start = Clock::now();
        LongestEventMilliseconds = 0;
        tk::drive::SelectListItem(TaskList, entries - 1, true);
        tk::ScrollList(TaskList, 0, entries * 14);
        tk::PostEvent(tk::Event{tk::EventKind::Notice, -1, 99});
        ServeUntil([](const tk::Event& event) { return event.kind == tk::EventKind::Notice && event.detail == 99; });
        Figure("select the last row, scroll to the end", MillisecondsSince(start), LongestEventMilliseconds,
               "goal within 2 s");
    }
    // Replaced by a list of one line.
    {
        const fs::path one = data / "one" / "SHA256SUMS";
        fs::create_directories(one.parent_path());
        std::ofstream(one, std::ios::binary) << std::string(64, 'd') << "  only.bin\n";
        const auto start = Clock::now();
        LongestEventMilliseconds = 0;
        VerifyWithChecksumFile(PathText(one));
        ServeUntil([](const tk::Event& event) { return IsNotice(event, FileJobDoneNotice) && !IsFileJobBusy(); });
        Figure("replaced by a list of one line", MillisecondsSince(start), LongestEventMilliseconds,
               "goal within 0.5 s");
        ServeUntil([](const tk::Event& event) { return IsNotice(event, VerificationEndedNotice); });
    }
    ManyFilesFigures(data);
    // Back to the million, for the close.
    VerifyWithChecksumFile(PathText(large));
    ServeUntil([](const tk::Event& event) { return IsNotice(event, FileJobDoneNotice) && !IsFileJobBusy(); });
}

// Files of random bytes and their SHA256SUMS beside them.
fs::path MakeFilesAndList(const fs::path& folder, int count, std::size_t size)
{
    fs::create_directories(folder);
    std::mt19937_64 random(11);
    std::string bytes(size, '\0');
    std::string list;
    for (int file = 0; file < count; ++file) {
        for (std::size_t at = 0; at + 8 <= size; at += 8) {
            const std::uint64_t bits = random();
            std::memcpy(&bytes[at], &bits, 8);
        }
        const std::string name = "file" + std::to_string(file) + ".bin";
        std::ofstream(folder / name, std::ios::binary).write(bytes.data(), std::streamsize(size));
        list += std::string(Sha256MemoryDigest(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                               std::int32_t(size), nullptr)) +
                "  " + name + "\n";
    }
    std::ofstream(folder / "SHA256SUMS", std::ios::binary) << list;
    return folder / "SHA256SUMS";
}

double Sha256sumMilliseconds(const fs::path& folder)
{
    const std::string command = "cd '" + PathText(folder) + "' && sha256sum -c --quiet SHA256SUMS";
    const auto start = Clock::now();
    const int status = std::system(command.c_str());
    const double milliseconds = MillisecondsSince(start);
    return status == 0 ? milliseconds : -1;
}

void Line(const char* what, double figure, const char* unit, const char* reference, double referenceFigure,
          const char* goal)
{
    std::printf("%-44s %10.1f %-3s | %-34s %10.1f %-3s | ratio %6.2f  (%s)\n", what, figure, unit, reference,
                referenceFigure, unit, referenceFigure > 0 ? figure / referenceFigure : 0.0, goal);
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("LC_ALL", "C.UTF-8", 1);
    std::setlocale(LC_ALL, "C.UTF-8");
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int windowRows = 1000000;
    std::string only;
    for (int k = 1; k + 1 < argc; k += 2) {
        if (std::strcmp(argv[k], "--rows") == 0) {
            windowRows = std::max(1, std::atoi(argv[k + 1]));
        } else if (std::strcmp(argv[k], "--only") == 0) {
            only = argv[k + 1];
        }
    }
    const fs::path data =
        fs::temp_directory_path() / ("quorvil-list-bench-" + std::to_string(Clock::now().time_since_epoch().count()));
    fs::create_directories(data);
    std::printf("%d cores; times in ms, memory in MB\n", int(std::thread::hardware_concurrency()));

    constexpr int Entries = 1000000;
    const fs::path large = data / "large" / "SHA256SUMS";
    if (only.empty() || only == "read" || only == "rows" || only == "scale") {
        fs::create_directories(large.parent_path());
        WriteLargeList(large, Entries);
    }
    if (only.empty() || only == "read") {
        ReadAll(large);
        std::size_t lines = 0;
        double split = 1e300;
        for (int round = 0; round < 3; ++round) {
            split = std::min(split, LineSplitMilliseconds(large, lines));
        }
        const long before = StatusKilobytes("VmRSS");
        ResetPeakMemory();
        const auto start = Clock::now();
        ChecksumList list;
        const bool ok = ReadChecksumList(PathText(large), list);
        const double read = MillisecondsSince(start);
        const long peak = StatusKilobytes("VmHWM");
        const double fileMegabytes = double(fs::file_size(large)) / 1e6;
        std::printf("list of %zu entries, %.1f MB, read %s: %zu entries, %zu problems\n", lines, fileMegabytes,
                    ok ? "whole" : "FAILED", list.entries.size(), list.problems.size());
        Line("read into entries", read, "ms", "plain line split (std::getline)", split, "time");
        Line("peak memory of the read (VmHWM growth)", double(peak - before) / 1e3, "MB", "the file's size",
             fileMegabytes, "memory by the entries, not the file");
        std::printf("%-44s %10.1f B   (goal about 100-150 bytes an entry)\n", "the entries take, each",
                    double(list.entries.BytesHeld()) / double(std::max<std::size_t>(1, list.entries.size())));
    }

    StartUp();
    if (only.empty() || only == "rows") {
        fs::path list = large;
        if (windowRows < Entries) {
            list = data / "large" / "FIRST-SHA256SUMS";
            std::ifstream in(large, std::ios::binary);
            std::ofstream out(list, std::ios::binary);
            std::string line;
            for (int row = 0; row < windowRows && std::getline(in, line); ++row) {
                out << line << '\n';
            }
        }
        ResetPeakMemory();
        const long before = StatusKilobytes("VmRSS");
        const Verified verified = VerifyThroughTheWindow(list, false);
        std::printf("%-44s %10.1f ms  (%d rows; goal within 3 s)\n", "through the window: time to rows",
                    verified.rowsMilliseconds, verified.rows);
        std::printf("%-44s %10.1f ms  (goal at most 100 ms)\n", "the window thread's longest event",
                    verified.longestEvent);
        std::printf("%-44s %10.1f MB  (VmHWM growth; goal at most 400 MB in all)\n", "peak memory, rows and entries",
                    double(StatusKilobytes("VmHWM") - before) / 1e3);
        std::printf("%-44s %10.1f MB  (VmHWM, the whole process)\n", "  the process at its peak",
                    double(StatusKilobytes("VmHWM")) / 1e3);
        std::printf("%-44s %10.1f ms  (goal within 0.5 s)\n", "Abort, the rows emptied", verified.abortMilliseconds);
    }
    if (only.empty() || only == "small") {
        const fs::path list = MakeFilesAndList(data / "small", 10000, 4096);
        const double warm = Sha256sumMilliseconds(list.parent_path());
        (void)warm;
        double ours = 1e300, tool = 1e300;
        bool matched = true;
        for (int round = 0; round < 3; ++round) {
            const Verified verified = VerifyThroughTheWindow(list, true);
            ours = std::min(ours, verified.endMilliseconds);
            matched = matched && verified.allMatched;
            tool = std::min(tool, Sha256sumMilliseconds(list.parent_path()));
        }
        Line(matched ? "verify 10,000 files of 4 KiB" : "verify 10,000 files of 4 KiB (FAULTS)", ours, "ms",
             "sha256sum -c, same list", tool, "goal at most 1.0");
    }
    if (only.empty() || only == "large") {
        const fs::path list = MakeFilesAndList(data / "large-files", 4, std::size_t{256} << 20);
        std::vector<std::string> files;
        for (int file = 0; file < 4; ++file) {
            files.push_back(PathText(list.parent_path() / ("file" + std::to_string(file) + ".bin")));
            ReadAll(files.back());
        }
        double ours = 1e300, oneCore = 1e300;
        bool matched = true;
        for (int round = 0; round < 2; ++round) {
            const Verified verified = VerifyThroughTheWindow(list, true);
            ours = std::min(ours, verified.endMilliseconds);
            matched = matched && verified.allMatched;
            const auto start = Clock::now();
            for (const std::string& file : files) {
                Sha256FileDigest(file, nullptr);
            }
            oneCore = std::min(oneCore, MillisecondsSince(start));
        }
        std::printf("%-44s %10.1f ms | %-34s %10.1f ms | speed-up %5.2f  (goal at least 1.6 on 2 cores)\n",
                    matched ? "verify 4 files of 256 MiB" : "verify 4 files of 256 MiB (FAULTS)", ours,
                    "one core, the engine alone", oneCore, ours > 0 ? oneCore / ours : 0.0);
    }
    if (only == "next") {
        ManyFilesFigures(data);
    }
    if (only.empty() || only == "scale") {
        ScaleFigures(data, large, Entries);
    }
    const auto closing = Clock::now();
    ShutDown();
    if (only.empty() || only == "scale") {
        std::printf("%-44s %10.1f ms  (goal within 0.5 s)\n", "close, with the rows there", MillisecondsSince(closing));
    }
    std::error_code ignored;
    fs::remove_all(data, ignored);
    return 0;
}
