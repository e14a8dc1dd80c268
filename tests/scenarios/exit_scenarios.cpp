// Closing the window: whatever the worker is doing (nothing, hashing a large
// file, paused in it, finished, in the middle of a slow read, blocked in a
// read that does not return), the program stops it, releases the ring and
// ends with exit code 0, with the ring's graphics and then the toolkit
// released only after the worker has ended. Each case runs the
// whole program in a child process (this same test program, started with
// --close-case), so that its exit code is the program's own.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "tests/scenarios/scenario_support.h"
#include "ui/file_jobs.h"
#include "ui/task_list_menu.h"
#include "ui/tasks_worker.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif
#ifdef QUORVIL_STALL_MOUNT
#include "stall_mount.h"
#endif

namespace fs = std::filesystem;

namespace {

std::string SelfPath;

// Exit codes of a child that could not set its case up; 0 only comes from a
// shutdown that ran to its end.
constexpr int SetUpFailed = 2;
constexpr int CloseNotHandled = 3;
constexpr int GraphicsReleasedBeforeTheWorkerEnded = 4;
constexpr int ToolkitStoppedBeforeTheWorkerEnded = 5;
// The process ended inside ShutDown because a thread was still running.
constexpr int EndedWithAThreadLeft = 6;
// ShutDown returned although a thread of the program was blocked in a
// stalled mount (the process would then wait for it at its end).
constexpr int BlockedThreadNotKnownAtExit = 7;

// The child, for a thread other than the worker that waits in a mount that
// does not answer: "tree" (the folder tree opens the mount's folder, whose
// listing hangs) or "list" (a checksum file on the mount is being read).
int RunStalledHelperCaseAndClose(const std::string& kind, const std::string& folder)
{
    StartUp();
    if (kind == "tree-stalled") {
        tk::SelectTab(MainPanel, FilesTab);
        if (!tk::drive::SelectTreeFolder(FolderTree, folder)) {
            return SetUpFailed;
        }
        ServeEvents();
        tk::GiveFocus(FolderTree);
        tk::drive::PressKey(tk::drive::Key::Right);
    } else if (kind == "verify-stalled") {
        // A checksum list of the mount's files, its first the one whose
        // reads hang: the run's other worker checks the rest meanwhile.
        const std::filesystem::path listFile =
            std::filesystem::temp_directory_path() / ("quorvil-close-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".sha256");
        WriteFileBytes(listFile, std::string(64, 'a') + "  " + folder + "/stall.bin\n" +
                                     EngineFileDigest("SHA256", folder + "/small.txt") + "  " + folder +
                                     "/small.txt\n" + EngineFileDigest("SHA256", folder + "/sub/a.txt") + "  " +
                                     folder + "/sub/a.txt\n");
        tk::drive::ScriptDialogs({PathText(listFile)}, {});
        tk::drive::ChooseListMenuEntry(TaskList, -1, VerifyEntry);
        const bool reached = WaitUntil(
            [] {
                return tk::drive::ListItemMark(TaskList, 2) == tk::RowMark::Match &&
                       tk::drive::ListItemMark(TaskList, 1) == tk::RowMark::Match;
            },
            60);
        std::filesystem::remove(listFile);
        if (!reached || tk::GetListItemText(TaskList, 0, 1) != "?...") {
            return SetUpFailed;
        }
    } else {
        tk::drive::ScriptDialogs({folder + "small.txt"}, {});
        tk::drive::ChooseListMenuEntry(TaskList, -1, VerifyEntry);
    }
    ServeEventsFor(200);
    if (kind == "list-stalled" && !IsFileJobBusy()) {
        return SetUpFailed;
    }
    tk::drive::RequestClose();
    if (!WaitUntil([] { return !ServeEvents(); }, 60)) {
        return CloseNotHandled;
    }
    ShutDown(0);
    return BlockedThreadNotKnownAtExit;
}

// The child: the program with a close request at the point the case names.
int RunCaseAndClose(const std::string& kind, const std::string& folder)
{
    if (kind == "tree-stalled" || kind == "list-stalled" || kind == "verify-stalled") {
        return RunStalledHelperCaseAndClose(kind, folder);
    }
    StartUp();
    if (kind != "idle") {
        if (!tk::drive::SelectTreeFolder(FolderTree, folder)) {
            return SetUpFailed;
        }
        if (!WaitUntil([] { return tk::CountListItems(FileList) == 2; }, 60)) {
            return SetUpFailed;
        }
        tk::drive::SelectListItem(FileList, 0, true);
        tk::drive::SelectListItem(FileList, 1, true);
        tk::drive::ClickButton(NextButton);
        ServeEvents();
        tk::drive::ClickButton(StartButton);
        ServeEvents();
        // "stalled", "slow": the second row is the mount's large file.
        const bool onMount = kind == "stalled" || kind == "slow";
        const int hashing = onMount ? 1 : 0;
        bool reached = kind == "ended"
            ? WaitUntil([] { return !IsWorkerAlive(); }, 600)
            : WaitUntil([&] { return tk::GetListItemText(TaskList, hashing, 1) == "?..."; }, 60);
        if (!reached) {
            return SetUpFailed;
        }
        if (onMount) {
            ServeEventsFor(200);  // past its first 65,536 bytes, into the reads that wait
        }
        if (kind == "paused") {
            tk::drive::ClickButton(PauseButton);
            ServeEvents();
        }
    }
    tk::drive::RequestClose();
    if (!WaitUntil([] { return !ServeEvents(); }, 60)) {
        return CloseNotHandled;
    }
    // A worker blocked for good ends the process inside ShutDown, with the
    // program's own exit code 0; any other worker must have ended before.
    ShutDown(kind == "stalled" ? 0 : EndedWithAThreadLeft);
    // The worker draws the ring with the graphics, and its requests go to the
    // toolkit's controls: both go only once it has ended.
    if (tk::drive::ThreadsAliveAtGraphicsShutdown() > 0) {
        return GraphicsReleasedBeforeTheWorkerEnded;
    }
    if (tk::drive::ThreadsAliveAtToolkitStop() > 0) {
        return ToolkitStoppedBeforeTheWorkerEnded;
    }
    return 0;
}

int RunChild(const std::string& kind, const std::string& folder)
{
    std::string command = "\"" + SelfPath + "\" --close-case " + kind + " \"" + folder + "\"";
#ifdef _WIN32
    command = "\"" + command + "\"";  // cmd.exe drops the outer quotes
#endif
    int status = std::system(command.c_str());
#ifdef _WIN32
    return status;
#else
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
}

class Closing : public testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(Closing, EndsTheProgramWithExitCodeZero)
{
    std::string kind = GetParam();
    TempFolder folder;
    // A file far too large to finish while the test watches, then a small one.
    MakeSparseFile(folder.path / (kind == "ended" ? "a small one.bin" : "a huge one.bin"),
                   kind == "ended" ? 1000 : std::int64_t{3} << 30);
    WriteFileBytes(folder.path / "b.txt", "b");
    // The folder goes over the command line without its closing separator: on
    // Windows a backslash before the closing quote would escape it.
    EXPECT_EQ(RunChild(kind, PathText(folder.path)), 0);
}

INSTANTIATE_TEST_SUITE_P(WhileTheWorker, Closing, testing::Values("idle", "running", "paused", "ended"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

#ifdef QUORVIL_STALL_MOUNT
// Closing while a thread of the program waits in a mount that does not
// answer (a hung network share): the program must end by itself, with exit
// code 0, while the thread still waits. Should it not, the mount is let go
// after a minute so that the test ends, and fails.
struct StalledCase {
    const char* kind;  // of the child
    const char* held;  // what the mount holds
};

void PrintTo(const StalledCase& stalled, std::ostream* out)
{
    *out << stalled.kind << " (" << stalled.held << " held)";
}

class ClosingWhileAThreadWaitsInAStalledMount : public testing::TestWithParam<StalledCase> {};

TEST_P(ClosingWhileAThreadWaitsInAStalledMount, EndsTheProgramWithExitCodeZero)
{
    quorvil::test::StallMount mount({GetParam().held});
    if (!mount.mounted()) {
        GTEST_SKIP() << mount.reason();
    }
    std::mutex lock;
    std::condition_variable ended;
    bool childEnded = false;
    bool letGo = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> hold(lock);
        if (!ended.wait_for(hold, std::chrono::seconds(60), [&] { return childEnded; })) {
            letGo = true;
            mount.Release();
        }
    });
    const int code = RunChild(GetParam().kind, mount.path());
    {
        std::lock_guard<std::mutex> hold(lock);
        childEnded = true;
    }
    ended.notify_all();
    watchdog.join();
    EXPECT_FALSE(letGo) << "the program ended only once its read was let go";
    EXPECT_EQ(code, 0);
}

// The worker in a read; one of a verifying run's workers in a read; the folder tree's reader listing the mount's folder
// (and asking whether its folders have subfolders); the file job reading a
// checksum file whose look-up hangs.
INSTANTIATE_TEST_SUITE_P(Closing, ClosingWhileAThreadWaitsInAStalledMount,
                         testing::Values(StalledCase{"stalled", "read"}, StalledCase{"tree-stalled", "readdir"},
                                         StalledCase{"list-stalled", "getattr"},
                                         StalledCase{"verify-stalled", "read"}),
                         [](const testing::TestParamInfo<StalledCase>& info) {
                             const std::string kind = info.param.kind;
                             return kind == "stalled"          ? std::string("WorkerInARead")
                                    : kind == "tree-stalled"   ? std::string("FolderTreeListingAFolder")
                                    : kind == "verify-stalled" ? std::string("VerifyingWorkerInARead")
                                                               : std::string("ChecksumFileBeingRead");
                         });

// Closing while the worker is in the middle of a slow read (each read takes
// 50 ms): the worker ends at its next safe point, and only then do the ring's
// graphics and the toolkit go.
TEST(ClosingDuringASlowRead, StopsTheWorkerBeforeTheToolkit)
{
    quorvil::test::StallMount mount({"slow"});
    if (!mount.mounted()) {
        GTEST_SKIP() << mount.reason();
    }
    EXPECT_EQ(RunChild("slow", mount.path()), 0);
}
#endif

int main(int argc, char** argv)
{
    PrepareTestProcess();
    if (argc == 4 && std::string(argv[1]) == "--close-case") {
        return RunCaseAndClose(argv[2], argv[3] + PathText(fs::path("/").make_preferred()));
    }
    SelfPath = PathText(fs::absolute(argv[0]));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
