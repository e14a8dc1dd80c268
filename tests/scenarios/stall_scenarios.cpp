// Reads that do not return and files whose length reads as 0: the worker
// blocked in a read of a file system that stalls (as a hung network share
// does), and the worker reading /proc/self/pagemap, which declares 0 bytes
// and yields hundreds of GiB. Abort must empty the list and the ring at once,
// the window must answer the user throughout, and Pause must hold the reads.
// Linux: the stalling file system is FUSE (tests/fixtures); a machine that
// cannot mount it says SKIPPED.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>

#include "digest/sha256_digests.h"
#include "stall_mount.h"
#include "tests/scenarios/scenario_support.h"
#include "ui/tasks_worker.h"

namespace fs = std::filesystem;

namespace {

class Stalls : public testing::Test {
protected:
    void SetUp() override { ResetProgram(); }
    void TearDown() override { ResetProgram(); }
};

// Where this process reads the file that `target` names, through the
// descriptor the worker holds open; nothing when no descriptor names it.
std::optional<long long> ReadPosition(const std::string& target)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
        char link[4096];
        ssize_t length = ::readlink(entry.path().c_str(), link, sizeof link - 1);
        if (length <= 0 || std::string(link, std::size_t(length)) != target) {
            continue;
        }
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        std::string key;
        long long position = 0;
        while (info >> key >> position) {
            if (key == "pos:") {
                return position;
            }
        }
    }
    return std::nullopt;
}

// Rows straight into the task list, as "Next" puts them, with the caption.
void QueueRows(const std::vector<std::string>& paths)
{
    tk::ClearListItems(TaskList);
    for (const std::string& path : paths) {
        tk::AppendListItem(TaskList, path + "\nQueued");
    }
    tk::drive::CheckOption(OptionSha256);
    tk::SetControlText(StartButton, "Start SHA256");
}

// Should the program wait for the stalled read after all, the read is let
// go after a minute, so that the test ends (and fails) instead of hanging.
class LetGoAfterAMinute {
public:
    explicit LetGoAfterAMinute(quorvil::test::StallMount& mount)
        : watch_([this, &mount] {
              std::unique_lock<std::mutex> hold(lock_);
              if (!done_changed_.wait_for(hold, std::chrono::seconds(60), [this] { return done_; })) {
                  letGo_ = true;
                  mount.Release();
              }
          })
    {
    }
    ~LetGoAfterAMinute() { Finish(); }
    // Ends the watch; true when it had to let the read go.
    bool Finish()
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            done_ = true;
        }
        done_changed_.notify_all();
        if (watch_.joinable()) {
            watch_.join();
        }
        return letGo_;
    }

private:
    std::mutex lock_;
    std::condition_variable done_changed_;
    bool done_ = false;
    bool letGo_ = false;
    std::thread watch_;
};

// Abort while the read waits: it returns without the read, with the list and
// the ring empty and no worker alive.
void AbortAndFindEverythingEmpty(quorvil::test::StallMount& mount)
{
    LetGoAfterAMinute watch(mount);
    Click(AbortButton);
    ASSERT_FALSE(watch.Finish()) << "Abort returned only once the read was let go";
    EXPECT_EQ(tk::CountListItems(TaskList), 0);
    EXPECT_TRUE(RingBlank());
    EXPECT_FALSE(IsWorkerAlive());
}

std::string TextDigest(const std::string& text)
{
    return Sha256MemoryDigest(text.data(), static_cast<std::int32_t>(text.size()));
}

}  // namespace

// Abort while the worker waits in a read that does not return: the list and
// the ring empty at once, the window goes on answering, a new run works
// beside the blocked one, and when the read finally returns nothing of the
// old run reaches a row.
TEST_F(Stalls, AbortDuringAReadThatDoesNotReturnEmptiesAtOnceAndTheWindowAnswers)
{
    quorvil::test::StallMount mount({"read"});
    if (!mount.mounted()) {
        GTEST_SKIP() << mount.reason();
    }
    const std::string stalled = mount.path() + "/stall.bin";
    QueueRows({stalled, mount.path() + "/small.txt"});
    Click(StartButton);
    // The first 65,536 bytes came; the next read waits.
    ASSERT_TRUE(WaitUntil([&] { return ReadPosition(stalled).value_or(0) >= 65536; }, 60));
    ServeEventsFor(100);
    ASSERT_EQ(tk::GetListItemText(TaskList, 0, 1), "?...");

    // The user types while the read waits: the Text tab keeps up.
    tk::SelectTab(MainPanel, TextTab);
    tk::drive::TypeText(TextInput, "ab");
    ServeEvents();
    EXPECT_EQ(tk::GetControlText(Sha256Field), DigestFieldText(TextDigest("ab")));

    ASSERT_NO_FATAL_FAILURE(AbortAndFindEverythingEmpty(mount));
    ASSERT_TRUE(ReadPosition(stalled).has_value()) << "the read should still be blocked";

    tk::drive::TypeText(TextInput, "c");
    ServeEvents();
    EXPECT_EQ(tk::GetControlText(Sha256Field), DigestFieldText(TextDigest("abc")));

    // A new run while the old worker still waits in its read.
    TempFolder folder;
    WriteFileBytes(folder.path / "fresh.txt", "fresh");
    const std::string fresh = PathText(folder.path / "fresh.txt");
    QueueRows({fresh, fresh});
    Click(StartButton);
    ASSERT_TRUE(WaitUntil([] { return !IsWorkerAlive(); }));
    const std::vector<TaskRow> done{{fresh, EngineFileDigest("SHA256", fresh)},
                                    {fresh, EngineFileDigest("SHA256", fresh)}};
    EXPECT_EQ(ReadTaskRows(), done);

    // The read returns; the old worker ends on its own and touches nothing.
    mount.Release();
    ASSERT_TRUE(WaitUntil([&] { return !ReadPosition(stalled).has_value(); }, 60));
    ServeEventsFor(200);
    EXPECT_EQ(ReadTaskRows(), done);
    EXPECT_TRUE(RingBlank());
}

// Paused while the read waits, then aborted: the same.
TEST_F(Stalls, AbortWhilePausedInAReadThatDoesNotReturn)
{
    quorvil::test::StallMount mount({"read"});
    if (!mount.mounted()) {
        GTEST_SKIP() << mount.reason();
    }
    const std::string stalled = mount.path() + "/stall.bin";
    QueueRows({stalled});
    Click(StartButton);
    ASSERT_TRUE(WaitUntil([&] { return ReadPosition(stalled).value_or(0) >= 65536; }, 60));
    Click(PauseButton);
    EXPECT_EQ(tk::GetControlText(PauseButton), "Resume");
    ASSERT_NO_FATAL_FAILURE(AbortAndFindEverythingEmpty(mount));
    mount.Release();
    ASSERT_TRUE(WaitUntil([&] { return !ReadPosition(stalled).has_value(); }, 60));
}

// /proc/self/pagemap declares 0 bytes and yields hundreds of GiB: Pause holds
// the reads where they are, Resume lets them go on, Abort ends the worker
// (and closes the file) instead of reading to the end.
TEST_F(Stalls, PauseAndAbortTakeEffectOnAFileWhoseLengthReadsAsZero)
{
    const std::string pagemap = "/proc/" + std::to_string(::getpid()) + "/pagemap";
    if (::access("/proc/self/pagemap", R_OK) != 0 || fs::file_size("/proc/self/pagemap") != 0) {
        GTEST_SKIP() << "needs a readable /proc/self/pagemap that reports length 0";
    }
    QueueRows({"/proc/self/pagemap"});
    Click(StartButton);
    ASSERT_TRUE(WaitUntil([&] { return ReadPosition(pagemap).value_or(0) > 4 * 65536; }, 60));

    Click(PauseButton);
    // Held within one read: once the position stands, it stays.
    std::optional<long long> held;
    ASSERT_TRUE(WaitUntil([&] {
        std::optional<long long> before = ReadPosition(pagemap);
        ServeEventsFor(50);
        held = ReadPosition(pagemap);
        return held.has_value() && before == held;
    }, 60));
    ServeEventsFor(300);
    EXPECT_EQ(ReadPosition(pagemap), held);

    Click(PauseButton);
    ASSERT_TRUE(WaitUntil([&] { return ReadPosition(pagemap).value_or(0) > *held; }, 60));

    Click(AbortButton);
    EXPECT_EQ(tk::CountListItems(TaskList), 0);
    EXPECT_FALSE(IsWorkerAlive());
    // The worker left the file at its next read, not at the end of it.
    ASSERT_TRUE(WaitUntil([&] { return !ReadPosition(pagemap).has_value(); }, 60));
}

// A row on a mount whose look-ups do not return holds up no row before it:
// the lengths for the ring's words are measured beside the run, and the
// first row is hashed meanwhile. Abort still empties everything at once.
TEST_F(Stalls, ARowOnAHungMountHoldsUpNoRowBeforeIt)
{
    quorvil::test::StallMount mount({"getattr"});
    if (!mount.mounted()) {
        GTEST_SKIP() << mount.reason();
    }
    LetGoAfterAMinute watch(mount);
    TempFolder folder;
    WriteFileBytes(folder.path / "first.txt", "first");
    const std::string first = PathText(folder.path / "first.txt");
    QueueRows({first, mount.path() + "/small.txt"});
    Click(StartButton);
    const std::string digest = Sha256FileDigest(first, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return tk::GetListItemText(TaskList, 0, 1) == digest; }, 30));
    EXPECT_TRUE(WaitUntil([] { return tk::GetListItemText(TaskList, 1, 1) == "?..."; }, 30));
    EXPECT_FALSE(watch.Finish()) << "the first row waited for the mount";
    ASSERT_NO_FATAL_FAILURE(AbortAndFindEverythingEmpty(mount));
}
