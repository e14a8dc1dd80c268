// Folder figures with the real program (offscreen unless a platform is set):
//  1. how long a request to the user-interface thread waits while the user
//     opens a folder that holds a stalled mount, and the mount itself, the
//     mount answering after 2 s; against the same waits with nothing to open;
//  2. the CPU the program uses while another thread writes to a log file all
//     the time in the folder the file list shows (20,000 files), against the
//     same writer with no folder shown;
//  3. how long requests wait while a folder of 100,000 files is opened.
// Needs FUSE for the first (says so and goes on without it). Prints plain
// figures; its folders go under the system's temporary folder and are removed.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/toolkit.h"
#include "platform/toolkit_driver.h"
#include "stall_mount.h"
#include "ui/main_window.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void ServeFor(int milliseconds)
{
    Clock::time_point start = Clock::now();
    tk::Event event{};
    while (MillisecondsSince(start) < milliseconds) {
        while (tk::drive::PollEvent(event)) {
            HandleEvent(event);
        }
        tk::SleepMilliseconds(1);
    }
}

// A thread that asks the user-interface thread for a cell every 5 ms, as
// a worker does, and times each answer: how long user input would wait.
struct Probe {
    std::vector<double> waits;
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};
    std::thread thread;
    void Start()
    {
        thread = std::thread([this] {
            while (!stop) {
                Clock::time_point start = Clock::now();
                tk::GetListItemText(TaskList, 0, 0);
                waits.push_back(MillisecondsSince(start));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ended = true;
        });
    }
    void End()
    {
        stop = true;
        tk::Event event{};
        while (!ended) {  // its last request is served meanwhile
            tk::drive::PollEvent(event);
            tk::SleepMilliseconds(1);
        }
        thread.join();
    }
    void Print(const char* what)
    {
        std::sort(waits.begin(), waits.end());
        double median = waits.empty() ? 0 : waits[waits.size() / 2];
        double longest = waits.empty() ? 0 : waits.back();
        std::printf("%s: request wait median %.2f ms, longest %.1f ms (%zu requests)\n", what, median, longest,
                    waits.size());
    }
};

void MeasureStalledMount()
{
    Probe idle;
    idle.Start();
    ServeFor(1000);
    idle.End();
    idle.Print("nothing opened (reference)");

    quorvil::test::StallMount mount({"readdir", "getattr"});
    if (!mount.mounted()) {
        std::printf("SKIPPED: stalled mount: %s\n", mount.reason().c_str());
        return;
    }
    const std::string holder = fs::path(mount.path()).parent_path().string() + "/";
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        mount.Release();
    });
    Probe stalled;
    stalled.Start();
    Clock::time_point start = Clock::now();
    tk::drive::SelectTreeFolder(FolderTree, holder);
    ServeFor(50);
    tk::drive::SelectTreeFolder(FolderTree, mount.path() + "/");
    double opened = MillisecondsSince(start);
    tk::Event event{};
    while (tk::GetListItemText(FileList, 0, 0) != "small.txt" && MillisecondsSince(start) < 10000) {
        while (tk::drive::PollEvent(event)) {
            HandleEvent(event);
        }
        tk::SleepMilliseconds(1);
    }
    double filled = MillisecondsSince(start);
    stalled.End();
    release.join();
    stalled.Print("opening a folder with a mount stalled for 2 s");
    std::printf("choosing the folders gave control back after %.0f ms; the list filled after %.0f ms\n", opened,
                filled);
    tk::drive::SelectTreeFolder(FolderTree, "");
    ServeFor(100);
}

// Opening a folder of 100,000 files: how long requests wait meanwhile.
void MeasureLargeFolder(const fs::path& folder)
{
    Probe probe;
    probe.Start();
    Clock::time_point start = Clock::now();
    tk::drive::SelectTreeFolder(FolderTree, folder.string() + "/");
    tk::Event event{};
    while (tk::CountListItems(FileList) < 100000 && MillisecondsSince(start) < 60000) {
        while (tk::drive::PollEvent(event)) {
            HandleEvent(event);
        }
        tk::SleepMilliseconds(1);
    }
    const double filled = MillisecondsSince(start);
    probe.End();
    probe.Print("opening a folder of 100,000 files");
    std::printf("the list showed its %d entries after %.0f ms\n", tk::CountListItems(FileList), filled);
    tk::drive::SelectTreeFolder(FolderTree, "");
    ServeFor(100);
}

double CpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The process's CPU beyond the writer's own while it writes for 3 s, as a
// share of one core.
double BusyFolderCpu(const fs::path& folder)
{
    std::atomic<bool> stop{false};
    double writerCpu = 0;
    const double before = CpuSeconds(RUSAGE_SELF);
    Clock::time_point start = Clock::now();
    std::thread writer([&] {
        std::ofstream log(folder / "busy.log", std::ios::app);
        while (!stop) {
            log << "a line of the log\n" << std::flush;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        writerCpu = CpuSeconds(RUSAGE_THREAD);
    });
    ServeFor(3000);
    stop = true;
    writer.join();
    const double wall = MillisecondsSince(start) / 1000;
    ServeFor(500);  // re-reads still on their way
    return (CpuSeconds(RUSAGE_SELF) - before - writerCpu) / wall;
}

void MeasureBusyFolder(const fs::path& folder)
{
    const double reference = BusyFolderCpu(folder);
    tk::drive::SelectTreeFolder(FolderTree, folder.string() + "/");
    tk::Event event{};
    Clock::time_point start = Clock::now();
    while (tk::CountListItems(FileList) < 20000 && MillisecondsSince(start) < 30000) {
        while (tk::drive::PollEvent(event)) {
            HandleEvent(event);
        }
        tk::SleepMilliseconds(1);
    }
    const int entries = tk::CountListItems(FileList);
    const double shown = BusyFolderCpu(folder);
    std::printf("a writer in a folder of 20,000 files: the program uses %.0f%% of a core while the list shows it "
                "(%d entries), %.0f%% with no folder shown (reference)\n",
                shown * 100, entries, reference * 100);
    tk::drive::SelectTreeFolder(FolderTree, "");
    ServeFor(100);
}

}  // namespace

int main()
{
    setenv("LC_ALL", "C.UTF-8", 1);
    std::setlocale(LC_ALL, "C.UTF-8");
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    // The tree reads a folder once, when it first opens it: the busy folder
    // is made before anything is opened.
    fs::path folder = fs::temp_directory_path() /
                      ("quorvil-folder-bench-" + std::to_string(Clock::now().time_since_epoch().count()));
    fs::create_directory(folder);
    for (int n = 0; n < 20000; ++n) {
        std::ofstream(folder / ("file-" + std::to_string(n) + ".dat")) << n;
    }

    fs::path large = folder.string() + "-large";
    fs::create_directory(large);
    for (int n = 0; n < 100000; ++n) {
        std::ofstream(large / ("entry-" + std::to_string(n))) << n;
    }

    StartUp();
    tk::AppendListItem(TaskList, "probe\nQueued");
    MeasureStalledMount();
    MeasureBusyFolder(folder);
    MeasureLargeFolder(large);
    ShutDown();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::remove_all(large, ignored);
    return 0;
}
