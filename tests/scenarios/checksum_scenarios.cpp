// The task list's context menu, Ctrl+C and drops: verifying real files
// against a real checksum file, saving one, and queueing dropped folders.
// The dialogs answer by script; everything else is the real program.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "digest/sha256_digests.h"
#include "ui/copied_text.h"
#include "tests/scenarios/scenario_support.h"
#include "ui/file_jobs.h"
#include "ui/task_list_menu.h"
#include "ui/tasks_worker.h"
#include "ui/verification_marks.h"

#ifdef __linux__
#include "stall_mount.h"
#endif

namespace fs = std::filesystem;

namespace {

class Checksums : public testing::Test {
protected:
    void SetUp() override { ResetProgram(); }
    void TearDown() override
    {
        tk::drive::ScriptDialogs({}, {});
        ResetProgram();
    }
};

std::string ReadBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Mentions(const std::vector<std::string>& messages, const std::string& part)
{
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string& message) { return message.find(part) != std::string::npos; });
}

// Lets the program read or write what a verify, a save or a drop asked for
// (on a thread of its own) and act on it.
void ServeFileJob()
{
    EXPECT_TRUE(WaitUntil([] { return !IsFileJobBusy(); }));
    ServeEvents();
}

void StartAndWaitForRun()
{
    Click(StartButton);
    ASSERT_TRUE(WaitUntil([] { return !IsWorkerAlive(); }));
    ServeEvents();
}

// A checksum file's run starts as soon as its entries are in: waits for its
// end and lets the program show what it has to say.
void WaitForVerifyingRun()
{
    ASSERT_TRUE(WaitUntil([] { return !IsWorkerAlive(); }));
    ServeEventsFor(200);
}

// A folder with a file that matches its entry, one that does not, an entry
// for a file that is not there, one for a folder (which cannot be read as a
// file), and a line that is no entry.
struct VerifyFixture {
    TempFolder folder;
    std::string list;
    VerifyFixture()
    {
        WriteFileBytes(folder.path / "good.txt", "the file as published\n");
        WriteFileBytes(folder.path / "bad.txt", "the file as published\n");
        const std::string good = EngineFileDigest("SHA256", PathText(folder.path / "good.txt"));
        WriteFileBytes(folder.path / "bad.txt", "a file changed on the way\n");
        fs::create_directory(folder.path / "folder");
        list = PathText(folder.path / "SHA256SUMS");
        WriteFileBytes(folder.path / "SHA256SUMS", "# release 1.0\r\n" + good + "  good.txt\r\n" + good +
                                                       " *bad.txt\r\n" + good + "  gone.txt\r\n" + good +
                                                       "  folder\r\nnot an entry\r\n");
    }
    std::string Path(const std::string& name) const { return folder.TreeText() + name; }
};

TEST_F(Checksums, VerifiedRunMarksEveryRowAndSumsUp)
{
    VerifyFixture fixture;
    tk::drive::ScriptDialogs({fixture.list}, {});
    const std::vector<std::string> menu = tk::drive::ListMenuEntries(TaskList);
    ASSERT_GT(menu.size(), std::size_t(VerifyEntry));
    EXPECT_EQ(menu[VerifyEntry], "Verify with checksum file\xE2\x80\xA6\tCtrl+O");
    tk::drive::ChooseListMenuEntry(TaskList, -1, VerifyEntry);
    ServeFileJob();

    // The entries replace the rows, the caption names the algorithm, and the
    // run starts at once: no second step.
    EXPECT_EQ(tk::GetControlText(StartButton), "Start SHA256");
    EXPECT_TRUE(tk::IsChecked(OptionSha256));
    EXPECT_EQ(tk::drive::SelectedTab(MainPanel), TasksTab);
    ASSERT_NO_FATAL_FAILURE(WaitForVerifyingRun());
    // One message, after the run: the summary, with the line that is no entry.
    std::vector<std::string> messages = tk::drive::TakeShownMessages();
    EXPECT_FALSE(Mentions(messages, "could not be read as entries")) << testing::PrintToString(messages);
    EXPECT_TRUE(Mentions(messages, "SHA256SUMS: 1 file matched, 1 did not match, 1 missing, 1 could not be read; "
                                   "1 line not understood.\nline 6: neither"))
        << testing::PrintToString(messages);

    const tk::RowMark marks[] = {tk::RowMark::Match, tk::RowMark::Mismatch, tk::RowMark::Missing,
                                 tk::RowMark::Unreadable};
    const char* names[] = {"matches", "does not match", "missing", "could not be read"};
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(tk::drive::ListItemMark(TaskList, row), marks[row]);
        EXPECT_NE(tk::drive::AccessibleListItemText(TaskList, row, 1).find(names[row]), std::string::npos)
            << tk::drive::AccessibleListItemText(TaskList, row, 1);
    }
    // The Results cells keep the digests as a plain run gives them; the
    // tooltips hold the whole digest, or why there is none.
    const std::string good = EngineFileDigest("SHA256", fixture.Path("good.txt"));
    const std::string bad = EngineFileDigest("SHA256", fixture.Path("bad.txt"));
    EXPECT_EQ(ReadTaskRows(), (std::vector<TaskRow>{{fixture.Path("good.txt"), good},
                                                    {fixture.Path("bad.txt"), bad},
                                                    {fixture.Path("gone.txt"), ""},
                                                    {fixture.Path("folder"), ""}}));
    EXPECT_NE(tk::drive::ListItemTip(TaskList, 0, 1).find(good), std::string::npos);
    EXPECT_NE(tk::drive::ListItemTip(TaskList, 1, 1).find(bad), std::string::npos);
    EXPECT_NE(tk::drive::ListItemTip(TaskList, 2, 1).find("does not exist"), std::string::npos);
    EXPECT_NE(tk::drive::ListItemTip(TaskList, 3, 1).find("could not be read"), std::string::npos);
    EXPECT_TRUE(tk::drive::SaveWindowScreenshot(ScreenshotPath("tab-tasks-verified")));

    // "Next" afterwards is an ordinary run again: no marks.
    Click(NextButton);
    EXPECT_EQ(tk::CountListItems(TaskList), 0);
}

// A checksum file chosen while a run of other files is paused: the run is
// stopped before the entries become the rows, the list's own run checks
// every entry, and the summary counts each of them.
TEST_F(Checksums, AListLoadedDuringAPausedRunStopsItAndChecksEveryEntry)
{
    VerifyFixture fixture;
    TempFolder other;
    MakeSparseFile(other.path / "0 large.bin", std::int64_t{512} << 20);
    WriteFileBytes(other.path / "1 small.txt", "small");
    tk::drive::DropFiles(ProgressRing, {PathText(other.path)}, false);
    ServeFileJob();
    ASSERT_EQ(tk::CountListItems(TaskList), 2);
    Click(StartButton);
    ASSERT_TRUE(WaitUntil([] { return tk::GetListItemText(TaskList, 0, 1) == "?..." && !RingBlank(); }));
    Click(PauseButton);

    tk::drive::ScriptDialogs({fixture.list}, {});
    tk::drive::ChooseListMenuEntry(TaskList, -1, VerifyEntry);
    ServeFileJob();
    ASSERT_EQ(tk::CountListItems(TaskList), 4);
    EXPECT_EQ(tk::GetControlText(PauseButton), "Pause") << "the paused run was not stopped";
    ASSERT_NO_FATAL_FAILURE(WaitForVerifyingRun());
    const std::vector<std::string> messages = tk::drive::TakeShownMessages();
    EXPECT_TRUE(Mentions(messages, "SHA256SUMS: 1 file matched, 1 did not match, 1 missing, 1 could not be read; "
                                   "1 line not understood."))
        << testing::PrintToString(messages);
    EXPECT_FALSE(Mentions(messages, "Not every entry")) << testing::PrintToString(messages);
    const std::vector<std::string> paths = {fixture.Path("good.txt"), fixture.Path("bad.txt"),
                                            fixture.Path("gone.txt"), fixture.Path("folder")};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(tk::GetListItemText(TaskList, row, 0), paths[std::size_t(row)]) << row;
        EXPECT_NE(tk::drive::ListItemMark(TaskList, row), tk::RowMark::None) << row;
    }
}

// Entries that no run has checked are counted as such, and then the summary
// never reads as if all were checked.
TEST_F(Checksums, SummaryCountsEntriesNotChecked)
{
    const std::string digest(64, 'a');
    BeginVerification("SHA256SUMS", {{"/x/a", digest, ChecksumAlgorithm::Sha256, 1},
                                     {"/x/b", digest, ChecksumAlgorithm::Sha256, 2},
                                     {"/x/c", digest, ChecksumAlgorithm::Sha256, 3}},
                      0);
    NoteRowResult(0, "/x/a", digest);
    EXPECT_EQ(VerificationSummary(), "Not every entry was checked. SHA256SUMS: 1 file matched, 0 did not match, "
                                     "0 missing, 0 could not be read, 2 not checked; 0 lines not understood.");
    ForgetVerification();
}

// A file that a list names twice under one algorithm is read once: the
// second row takes the first one's result. Under another algorithm it is a
// file of its own.
TEST_F(Checksums, AFileNamedTwiceUnderOneAlgorithmIsReadOnce)
{
    const std::string digest(64, 'a');
    BeginVerification("SHA256SUMS", {{"/x/a", digest, ChecksumAlgorithm::Sha256, 1},
                                     {"/x/b", digest, ChecksumAlgorithm::Sha256, 2},
                                     {"/x/a", digest, ChecksumAlgorithm::Sha256, 3},
                                     {"/x/a", std::string(128, 'b'), ChecksumAlgorithm::Sha512, 4}},
                      0);
    const RowCheck first = CheckOfRow(0, "/x/a");
    EXPECT_TRUE(first.verifying);
    EXPECT_FALSE(first.known);
    NoteRowResult(0, "/x/a", digest);
    NoteRowResult(1, "/x/b", std::string(64, 'c'));
    const RowCheck again = CheckOfRow(2, "/x/a");
    EXPECT_TRUE(again.known);
    EXPECT_EQ(again.result, digest);
    EXPECT_EQ(again.algorithm, ChecksumAlgorithm::Sha256);
    const RowCheck other = CheckOfRow(3, "/x/a");
    EXPECT_FALSE(other.known);
    EXPECT_EQ(other.algorithm, ChecksumAlgorithm::Sha512);
    // A row that no longer holds its entry's path is not the entry's.
    EXPECT_FALSE(CheckOfRow(2, "/x/other").verifying);
    // A new run reads every file afresh.
    ClearVerificationMarks();
    EXPECT_FALSE(CheckOfRow(2, "/x/a").known);
    ForgetVerification();
}

// A list of tagged lines of every algorithm (as cksum -a writes them, and
// OpenSSL 3's form), dropped on the task list: one run, each entry checked
// with its own algorithm, the caption and the summary say it is mixed.
TEST_F(Checksums, AMixedListIsCheckedEntryByEntryInOneRun)
{
    TempFolder folder;
    const char* names[] = {"a.txt", "b.txt", "c.txt", "d.txt"};
    for (const char* name : names) {
        WriteFileBytes(folder.path / name, std::string("contents of ") + name);
    }
    const std::string path = folder.TreeText();
    WriteFileBytes(folder.path / "other", "other contents");
    const std::string list = "SHA224 (a.txt) = " + EngineFileDigest("SHA224", path + "a.txt") + "\n" +
                             "SHA256 (b.txt) = " + EngineFileDigest("SHA256", path + "b.txt") + "\n" +
                             "SHA384 (c.txt) = " + EngineFileDigest("SHA384", path + "other") + "\n" +
                             "SHA2-512(d.txt)= " + EngineFileDigest("SHA512", path + "d.txt") + "\n" +
                             EngineFileDigest("SHA256", path + "a.txt") + " *a.txt\n" +
                             "SHA384 (gone.txt) = " + std::string(96, 'e') + "\n";
    WriteFileBytes(folder.path / "CHECKSUMS", list);
    tk::drive::ScriptDialogs({}, {});
    tk::SelectTab(MainPanel, TasksTab);
    tk::drive::DropFiles(TaskList, {PathText(folder.path / "CHECKSUMS")}, false);
    ServeFileJob();
    EXPECT_EQ(tk::GetControlText(StartButton), "Start mixed list");
    ASSERT_NO_FATAL_FAILURE(WaitForVerifyingRun());

    const std::vector<TaskRow> rows = {{path + "a.txt", EngineFileDigest("SHA224", path + "a.txt")},
                                       {path + "b.txt", EngineFileDigest("SHA256", path + "b.txt")},
                                       {path + "c.txt", EngineFileDigest("SHA384", path + "c.txt")},
                                       {path + "d.txt", EngineFileDigest("SHA512", path + "d.txt")},
                                       {path + "a.txt", EngineFileDigest("SHA256", path + "a.txt")},
                                       {path + "gone.txt", tk::GetListItemText(TaskList, 5, 1)}};
    EXPECT_EQ(ReadTaskRows(), rows);
    const tk::RowMark marks[] = {tk::RowMark::Match, tk::RowMark::Match, tk::RowMark::Mismatch,
                                 tk::RowMark::Match, tk::RowMark::Match, tk::RowMark::Missing};
    for (int row = 0; row < 6; ++row) {
        EXPECT_EQ(tk::drive::ListItemMark(TaskList, row), marks[row]) << row;
    }
    const std::vector<std::string> messages = tk::drive::TakeShownMessages();
    EXPECT_TRUE(Mentions(messages, "CHECKSUMS (a mixed list: SHA224, SHA256, SHA384, SHA512): 4 files matched, "
                                   "1 did not match, 1 missing, 0 could not be read; 0 lines not understood."))
        << testing::PrintToString(messages);
    EXPECT_EQ(tk::GetControlText(StartButton), "Start mixed list");
    // "Copy all hashes" names each row's own algorithm, also for the row
    // that got no digest.
    tk::drive::ClickButton(CopyButton);
    ServeEvents();
    const std::string copied = tk::drive::ReadClipboardText();
    EXPECT_NE(copied.find("SHA224: " + rows[0].result + "\r\n"), std::string::npos) << copied;
    EXPECT_NE(copied.find("SHA384: " + rows[5].result + "\r\n"), std::string::npos) << copied;
    EXPECT_EQ(copied.find("mixed list"), std::string::npos) << copied;
    EXPECT_TRUE(tk::drive::SaveWindowScreenshot(ScreenshotPath("tab-tasks-verified-mixed")));
}

// A verifying run hashes several files at once, without a pause between
// them, and every row gets its own file's result and mark: files of many
// sizes (some of several read blocks), some changed, some missing, one named
// twice.
TEST_F(Checksums, AVerifyingRunOfManyFilesMarksEveryRowRight)
{
    TempFolder folder;
    std::string list;
    std::vector<TaskRow> rows;
    std::vector<tk::RowMark> marks;
    int matched = 0, changed = 0, missing = 0;
    for (int file = 0; file < 120; ++file) {
        const std::string name = std::to_string(file).insert(0, 1, 'f') + ".bin";
        const std::string path = folder.TreeText() + name;
        if (file % 11 == 5) {
            list += std::string(64, 'a') + "  " + name + "\n";
            rows.push_back({path, ""});
            marks.push_back(tk::RowMark::Missing);
            ++missing;
            continue;
        }
        WriteFileBytes(folder.path / name, std::string(std::size_t(file) * 3001 % 300000, char('a' + file % 26)));
        const std::string digest = EngineFileDigest("SHA256", path);
        const bool differs = file % 7 == 3;
        list += (differs ? std::string(64, '0') : digest) + "  " + name + "\n";
        rows.push_back({path, digest});
        marks.push_back(differs ? tk::RowMark::Mismatch : tk::RowMark::Match);
        ++(differs ? changed : matched);
    }
    list += EngineFileDigest("SHA256", folder.TreeText() + "f1.bin") + "  ./f1.bin\n";
    rows.push_back(rows[1]);
    marks.push_back(tk::RowMark::Match);
    ++matched;
    WriteFileBytes(folder.path / "SHA256SUMS", list);
    tk::drive::ScriptDialogs({PathText(folder.path / "SHA256SUMS")}, {});
    tk::drive::ChooseListMenuEntry(TaskList, -1, VerifyEntry);
    ServeFileJob();
    ASSERT_NO_FATAL_FAILURE(WaitForVerifyingRun());

    EXPECT_EQ(ReadTaskRows(), rows);
    for (int row = 0; row < int(marks.size()); ++row) {
        EXPECT_EQ(tk::drive::ListItemMark(TaskList, row), marks[std::size_t(row)]) << row;
    }
    const std::vector<std::string> messages = tk::drive::TakeShownMessages();
    EXPECT_TRUE(Mentions(messages, "SHA256SUMS: " + std::to_string(matched) + " files matched, " +
                                       std::to_string(changed) + " did not match, " + std::to_string(missing) +
                                       " missing, 0 could not be read; 0 lines not understood."))
        << testing::PrintToString(messages);
    EXPECT_TRUE(RingBlank());
}

#ifdef __linux__
// A file that stalls (a hung network share) holds up only its own row: the
// run's other worker checks every other row meanwhile. Pause and Resume
// still act on the run, and Abort ends it at once while the read waits.
TEST_F(Checksums, AStalledFileHoldsUpOnlyItsOwnRowAndPauseAndAbortStillAct)
{
    quorvil::test::StallMount mount({"read"});
    if (!mount.mounted()) {
        GTEST_SKIP() << mount.reason();
    }
    quorvil::test::LetGoLater watchdog(mount, 60);
    TempFolder folder;
    std::string list = std::string(64, 'a') + "  " + mount.path() + "/stall.bin\n";
    constexpr int Files = 30;
    for (int file = 0; file < Files; ++file) {
        const std::string name = std::to_string(file).insert(0, 1, 'f') + ".txt";
        WriteFileBytes(folder.path / name, std::string(std::size_t(file) * 5000, 'x'));
        list += EngineFileDigest("SHA256", folder.TreeText() + name) + "  " + name + "\n";
    }
    WriteFileBytes(folder.path / "SHA256SUMS", list);
    tk::drive::ScriptDialogs({PathText(folder.path / "SHA256SUMS")}, {});
    tk::drive::ChooseListMenuEntry(TaskList, -1, VerifyEntry);
    ServeFileJob();
    ASSERT_TRUE(WaitUntil([] {
        for (int row = 1; row <= Files; ++row) {
            if (tk::drive::ListItemMark(TaskList, row) != tk::RowMark::Match) {
                return false;
            }
        }
        return true;
    }, 60));
    EXPECT_EQ(tk::GetListItemText(TaskList, 0, 1), "?...");
    EXPECT_TRUE(IsWorkerAlive());

    Click(PauseButton);
    EXPECT_EQ(tk::GetControlText(PauseButton), "Resume");
    const std::vector<TaskRow> paused = ReadTaskRows();
    ServeEventsFor(200);
    EXPECT_EQ(ReadTaskRows(), paused);
    Click(PauseButton);
    EXPECT_EQ(tk::GetControlText(PauseButton), "Pause");
    Click(AbortButton);
    EXPECT_EQ(tk::CountListItems(TaskList), 0);
    EXPECT_FALSE(IsWorkerAlive());
    EXPECT_TRUE(RingBlank());
    EXPECT_FALSE(watchdog.letGo()) << "Abort waited for the stalled read";
    watchdog.Stop();
}
#endif

// Lines that are not entries are named in the summary with their numbers,
// and every other line is checked; a "../" name is found from the list's
// folder, and a file named twice gets both rows marked. Nothing is written.
TEST_F(Checksums, BadLinesAreNamedAndTheRestIsChecked)
{
    TempFolder folder;
    fs::create_directory(folder.path / "sub");
    WriteFileBytes(folder.path / "top.txt", "above the list");
    WriteFileBytes(folder.path / "sub" / "same.txt", "named twice");
    const std::string sep(1, tk::PathSeparator());
    const std::string sub = folder.TreeText() + "sub" + sep;
    const std::string top = EngineFileDigest("SHA256", folder.TreeText() + "top.txt");
    const std::string same = EngineFileDigest("SHA256", sub + "same.txt");
    WriteFileBytes(folder.path / "sub" / "SHA256SUMS", top + "  ../top.txt\nthis line is no entry\n" + same +
                                                           "  same.txt\nSHA512-256(x)= " + same + "\n" + same +
                                                           "  ./same.txt\nand no entry here\n");
    tk::drive::ScriptDialogs({PathText(folder.path / "sub" / "SHA256SUMS")}, {});
    tk::drive::ChooseListMenuEntry(TaskList, -1, VerifyEntry);
    ServeFileJob();
    ASSERT_NO_FATAL_FAILURE(WaitForVerifyingRun());

    EXPECT_EQ(ReadTaskRows(), (std::vector<TaskRow>{{sub + ".." + sep + "top.txt", top},
                                                    {sub + "same.txt", same},
                                                    {sub + "same.txt", same}}));
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(tk::drive::ListItemMark(TaskList, row), tk::RowMark::Match) << row;
    }
    const std::vector<std::string> messages = tk::drive::TakeShownMessages();
    EXPECT_FALSE(Mentions(messages, "could not be read as entries")) << testing::PrintToString(messages);
    EXPECT_TRUE(Mentions(messages, "SHA256SUMS: 3 files matched, 0 did not match, 0 missing, 0 could not be read; "
                                   "3 lines not understood.\nline 2: neither"))
        << testing::PrintToString(messages);
    // The first two, as many as the notice beneath the rows shows whole.
    EXPECT_TRUE(Mentions(messages, "\nline 4: SHA512-256 is SHA-512 cut short")) << testing::PrintToString(messages);
    EXPECT_TRUE(Mentions(messages, "\n... and 1 more")) << testing::PrintToString(messages);
    EXPECT_TRUE(tk::drive::SaveWindowScreenshot(ScreenshotPath("tab-tasks-verified-bad-lines")));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 2);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path / "sub"), fs::directory_iterator()), 2);
}

TEST_F(Checksums, ChecksumFileDroppedOnTheTaskListIsVerified)
{
    VerifyFixture fixture;
    tk::drive::ScriptDialogs({}, {});
    tk::SelectTab(MainPanel, TasksTab);  // the list must be in sight to be dropped on
    tk::drive::DropFiles(TaskList, {fixture.list}, false);
    ServeFileJob();
    EXPECT_EQ(tk::CountListItems(TaskList), 4);
    EXPECT_EQ(tk::GetControlText(StartButton), "Start SHA256");
}

TEST_F(Checksums, ListsThatCannotBeCheckedChangeNothing)
{
    TempFolder folder;
    WriteFileBytes(folder.path / "binary.sha256", std::string("\x7f" "ELF\0\0\0", 7));
    WriteFileBytes(folder.path / "nothing.sha256", "# no entry\nMD5 (a) = 0123\n");
    const std::string binary = PathText(folder.path / "binary.sha256");
    const std::string nothing = PathText(folder.path / "nothing.sha256");
    tk::drive::ScriptDialogs({binary, nothing, PathText(folder.path / "none")}, {});
    for (int attempt = 0; attempt < 3; ++attempt) {
        tk::drive::ChooseListMenuEntry(TaskList, -1, VerifyEntry);
        ServeFileJob();
    }
    EXPECT_EQ(tk::CountListItems(TaskList), 0);
    EXPECT_EQ(tk::GetControlText(StartButton), "Start");
    const std::vector<std::string> messages = tk::drive::TakeShownMessages();
    EXPECT_TRUE(Mentions(messages, "binary data")) << testing::PrintToString(messages);
    EXPECT_TRUE(Mentions(messages, "line 2: the algorithm MD5 is not one of")) << testing::PrintToString(messages);
    EXPECT_TRUE(Mentions(messages, "could not be read.")) << testing::PrintToString(messages);
}

TEST_F(Checksums, SavedListVerifiesAndAsksBeforeReplacing)
{
    TempFolder folder;
    fs::create_directory(folder.path / "sub");
    fs::create_directory(folder.path / "sub" / "deeper");
    WriteFileBytes(folder.path / "sub" / "one.bin", "one");
    WriteFileBytes(folder.path / "sub" / "two words.bin", "two");
    WriteFileBytes(folder.path / "sub" / "deeper" / "three.bin", "three");

    // A dropped folder queues its own files; with the modifier, its subfolders' too.
    tk::drive::CheckOption(OptionSha512);
    tk::drive::DropFiles(ProgressRing, {PathText(folder.path / "sub")}, false);
    ServeFileJob();
    EXPECT_EQ(tk::CountListItems(TaskList), 2);
    tk::drive::DropFiles(TaskList, {PathText(folder.path / "sub")}, true);
    ServeFileJob();
    ASSERT_EQ(tk::CountListItems(TaskList), 3);
    EXPECT_EQ(tk::GetControlText(StartButton), "Start SHA512");
    EXPECT_EQ(tk::GetListItemText(TaskList, 2, 0), PathText(folder.path / "sub" / "deeper" / "three.bin"));
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForRun());

    const fs::path target = folder.path / "SHA512SUMS";
    WriteFileBytes(target, "kept\n");
    // Refusing to replace leaves the old file; agreeing replaces it whole.
    tk::drive::ScriptDialogs({PathText(target), PathText(target)}, {false, true});
    tk::drive::ChooseListMenuEntry(TaskList, 0, SaveEntry);
    ServeFileJob();
    EXPECT_EQ(ReadBytes(target), "kept\n");
    tk::drive::ChooseListMenuEntry(TaskList, 0, SaveEntry);
    ServeFileJob();
    const std::vector<std::string> messages = tk::drive::TakeShownMessages();
    EXPECT_TRUE(Mentions(messages, "SHA512SUMS")) << testing::PrintToString(messages);  // the suggested name
    EXPECT_TRUE(Mentions(messages, "already exists. Replace it?")) << testing::PrintToString(messages);
    const std::string saved = ReadBytes(target);
    EXPECT_EQ(saved, EngineFileDigest("SHA512", tk::GetListItemText(TaskList, 0, 0)) + "  sub/one.bin\n" +
                         EngineFileDigest("SHA512", tk::GetListItemText(TaskList, 1, 0)) + "  sub/two words.bin\n" +
                         EngineFileDigest("SHA512", tk::GetListItemText(TaskList, 2, 0)) +
                         "  sub/deeper/three.bin\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 2)
        << "no temporary file is left beside the list";

    // The saved list verifies in the program: every row matches.
    tk::drive::ScriptDialogs({PathText(target)}, {});
    tk::drive::ChooseListMenuEntry(TaskList, 0, VerifyEntry);
    ServeFileJob();
    ASSERT_EQ(tk::CountListItems(TaskList), 3);
    ASSERT_NO_FATAL_FAILURE(WaitForVerifyingRun());
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(tk::drive::ListItemMark(TaskList, row), tk::RowMark::Match) << row;
    }
}

TEST_F(Checksums, RowsWithoutDigestAreLeftOutOfASavedList)
{
    VerifyFixture fixture;
    tk::drive::ScriptDialogs({fixture.list}, {});
    tk::drive::ChooseListMenuEntry(TaskList, -1, VerifyEntry);
    ServeFileJob();
    ASSERT_NO_FATAL_FAILURE(WaitForVerifyingRun());
    const fs::path target = fixture.folder.path / "again.sums";
    tk::drive::ScriptDialogs({PathText(target)}, {});
    tk::drive::ChooseListMenuEntry(TaskList, 0, SaveEntry);
    ServeFileJob();
    EXPECT_TRUE(Mentions(tk::drive::TakeShownMessages(), "Saved 2 digests. 2 rows without a SHA256 digest were left out."));
    EXPECT_EQ(ReadBytes(target), EngineFileDigest("SHA256", fixture.Path("good.txt")) + "  good.txt\n" +
                                     EngineFileDigest("SHA256", fixture.Path("bad.txt")) + "  bad.txt\n");
}

TEST_F(Checksums, CopiesTheSelectedRowsDigestOrPath)
{
    VerifyFixture fixture;
    tk::drive::ScriptDialogs({fixture.list}, {});
    tk::drive::ChooseListMenuEntry(TaskList, -1, VerifyEntry);
    ServeFileJob();
    ASSERT_NO_FATAL_FAILURE(WaitForVerifyingRun());
    tk::PutClipboardText("before");
    tk::drive::SelectListItem(TaskList, 1, true);
    tk::drive::PressCopyKey(TaskList);
    ServeEvents();
    EXPECT_EQ(tk::drive::ReadClipboardText(), EngineFileDigest("SHA256", fixture.Path("bad.txt")));
    tk::drive::ChooseListMenuEntry(TaskList, 0, CopyPathEntry);
    ServeEvents();
    EXPECT_EQ(tk::drive::ReadClipboardText(), fixture.Path("good.txt"));
    // A row without a digest has none to copy.
    tk::drive::ChooseListMenuEntry(TaskList, 2, CopyDigestEntry);
    ServeEvents();
    EXPECT_EQ(tk::drive::ReadClipboardText(), fixture.Path("good.txt"));
}

// "Copy path" escapes a name as "Copy all hashes" does: a line break or a
// right-to-left override in a name never reaches the clipboard raw. A plain
// path is copied as it is.
TEST_F(Checksums, CopyPathEscapesWhatWouldBreakOrReverseTheLine)
{
    const std::string folder = std::string(1, tk::PathSeparator()) + "data" + std::string(1, tk::PathSeparator());
    const std::string names[] = {"plain.txt", "two\nlines.txt", "back\rwards.txt",
                                 "invoice\xE2\x80\xAEtxt.exe"};
    for (const std::string& name : names) {
        AppendTaskRow(folder + name);
    }
    for (int row = 0; row < int(std::size(names)); ++row) {
        SCOPED_TRACE(row);
        tk::PutClipboardText("before");
        tk::drive::ChooseListMenuEntry(TaskList, row, CopyPathEntry);
        ServeEvents();
        const std::string copied = tk::drive::ReadClipboardText();
        EXPECT_EQ(copied, CopiedPath(folder + names[row], tk::PathSeparator()));
        EXPECT_EQ(copied.find_first_of("\r\n"), std::string::npos);
        EXPECT_EQ(copied.find("\xE2\x80\xAE"), std::string::npos);
    }
    EXPECT_EQ(tk::drive::ReadClipboardText().substr(0, 1), "\\");
}

// A drop that yields no file (an empty folder) leaves the rows as they were
// and says why.
TEST_F(Checksums, ADropWithoutFilesLeavesTheRowsAndSaysWhy)
{
    TempFolder folder;
    fs::create_directory(folder.path / "full");
    fs::create_directory(folder.path / "empty");
    WriteFileBytes(folder.path / "full" / "one.txt", "one");
    tk::drive::ScriptDialogs({}, {});
    tk::drive::DropFiles(ProgressRing, {PathText(folder.path / "full")}, false);
    ServeFileJob();
    const std::vector<TaskRow> before = ReadTaskRows();
    ASSERT_EQ(before.size(), 1u);
    tk::drive::DropFiles(ProgressRing, {PathText(folder.path / "empty")}, true);
    ServeFileJob();
    EXPECT_EQ(ReadTaskRows(), before);
    const std::vector<std::string> messages = tk::drive::TakeShownMessages();
    EXPECT_TRUE(Mentions(messages, "Nothing was queued")) << testing::PrintToString(messages);
}

// "Show in folder tree" opens the row's folder in the tree, level by level
// as its folders are read, and selects the file in the file list.
TEST_F(Checksums, ShowInFolderTreeSelectsTheFolderAndTheFile)
{
    TempFolder folder;
    const fs::path deep = folder.path / "a" / "b" / "c";
    fs::create_directories(deep);
    for (const char* name : {"first.txt", "second.txt", "third.txt"}) {
        WriteFileBytes(deep / name, name);
    }
    tk::drive::DropFiles(ProgressRing, {PathText(folder.path / "a")}, true);
    ServeFileJob();
    ASSERT_EQ(tk::CountListItems(TaskList), 3);
    const std::vector<std::string> menu = tk::drive::ListMenuEntries(TaskList);
    ASSERT_GT(menu.size(), std::size_t(ShowInTreeEntry));
    EXPECT_EQ(menu[ShowInTreeEntry], "Show in folder tree");

    tk::drive::ChooseListMenuEntry(TaskList, 1, ShowInTreeEntry);
    const std::string folderText = PathText(deep) + std::string(1, tk::PathSeparator());
    EXPECT_TRUE(WaitUntil([&] {
        return tk::GetControlText(FolderTree) == folderText && tk::CountListItems(FileList) == 3 &&
               tk::IsListItemSelected(FileList, 1);
    }, 30));
    EXPECT_EQ(tk::drive::SelectedTab(MainPanel), FilesTab);
    EXPECT_EQ(tk::drive::FocusedControl(), FileList);  // the file in hand, as when chosen
    EXPECT_EQ(FileListNames(), (std::vector<std::string>{"first.txt", "second.txt", "third.txt"}));
    EXPECT_FALSE(tk::IsListItemSelected(FileList, 0));
    EXPECT_FALSE(tk::IsListItemSelected(FileList, 2));
    EXPECT_TRUE(tk::drive::SaveWindowScreenshot(ScreenshotPath("show-in-folder-tree")));
    // The list lets go of the folder before it is removed (Wine refuses to
    // remove a folder that is watched).
    tk::drive::SelectTreeFolder(FolderTree, "");
    ServeEventsFor(200);
}

#ifdef __linux__
// A checksum file on a mount that does not answer (a hung network share):
// the window answers while it is being read, a drop meanwhile is refused,
// and the outcome shows once the mount answers. A dropped folder on the
// mount is listed off the window's thread too.
TEST_F(Checksums, AStalledChecksumFileNeverHoldsTheWindow)
{
    quorvil::test::StallMount mount({"readdir", "getattr"});
    if (!mount.mounted()) {
        GTEST_SKIP() << mount.reason();
    }
    quorvil::test::LetGoLater watchdog(mount, 30);

    const std::string list = mount.path() + "/small.txt";
    tk::drive::ScriptDialogs({list}, {});
    tk::drive::ChooseListMenuEntry(TaskList, -1, VerifyEntry);
    ServeEvents();
    EXPECT_TRUE(IsFileJobBusy());

    // Meanwhile the window answers: typing gives digests; a drop is refused
    // and says why.
    tk::SelectTab(MainPanel, TextTab);
    tk::drive::TypeText(TextInput, "abc");
    ServeEvents();
    EXPECT_EQ(tk::GetControlText(Sha256Field), DigestFieldText(Sha256MemoryDigest("abc", 3)));
    tk::SelectTab(MainPanel, TasksTab);
    tk::drive::DropFiles(TaskList, {mount.path()}, false);
    ServeEventsFor(200);
    std::vector<std::string> messages = tk::drive::TakeShownMessages();
    EXPECT_TRUE(Mentions(messages, "Still reading " + list + "; try again once that is done."))
        << testing::PrintToString(messages);
    EXPECT_EQ(tk::CountListItems(TaskList), 0);
    EXPECT_FALSE(watchdog.letGo()) << "the window was held until the mount was let go";

    // Once the mount answers, the file is read: it holds no entry.
    mount.Release();
    ServeFileJob();
    messages = tk::drive::TakeShownMessages();
    EXPECT_TRUE(Mentions(messages, "small.txt holds no entry that can be checked."))
        << testing::PrintToString(messages);

    // A folder dropped with the modifier: its files and its subfolder's.
    tk::drive::DropFiles(ProgressRing, {mount.path()}, true);
    ServeFileJob();
    std::vector<std::string> rows;
    for (const TaskRow& row : ReadTaskRows()) {
        rows.push_back(row.path);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{mount.path() + "/small.txt", mount.path() + "/stall.bin",
                                              mount.path() + "/sub/a.txt"}));
    watchdog.Stop();
}

// A checksum file is read as a stream, whatever its length; one that is not
// text (a NUL byte in its first 8 KiB) is refused from its start, not read
// on: here a file of 1 GiB whose reads past its first 64 KiB hang.
TEST_F(Checksums, ABinaryChecksumFileIsRefusedFromItsStart)
{
    quorvil::test::StallMount mount({"read"});
    if (!mount.mounted()) {
        GTEST_SKIP() << mount.reason();
    }
    quorvil::test::LetGoLater watchdog(mount, 30);
    tk::drive::ScriptDialogs({mount.path() + "/stall.bin"}, {});
    tk::drive::ChooseListMenuEntry(TaskList, -1, VerifyEntry);
    ServeFileJob();
    EXPECT_FALSE(watchdog.letGo()) << "the file was read until the mount was let go";
    const std::vector<std::string> messages = tk::drive::TakeShownMessages();
    EXPECT_TRUE(Mentions(messages, "binary data")) << testing::PrintToString(messages);
    watchdog.Stop();
}

// A job that waits for a mount that does not answer can be given up on: a
// drop meanwhile asks, and on "yes" goes ahead; what the old job finds once
// the mount answers is dropped.
TEST_F(Checksums, AWaitingJobCanBeGivenUpForANewOne)
{
    quorvil::test::StallMount mount({"getattr"});
    if (!mount.mounted()) {
        GTEST_SKIP() << mount.reason();
    }
    quorvil::test::LetGoLater watchdog(mount, 30);
    TempFolder folder;
    WriteFileBytes(folder.path / "one.txt", "one");
    tk::drive::ScriptDialogs({mount.path() + "/SHA256SUMS"}, {true});
    tk::drive::ChooseListMenuEntry(TaskList, -1, VerifyEntry);
    ServeEvents();
    ASSERT_TRUE(IsFileJobBusy());

    tk::drive::DropFiles(ProgressRing, {PathText(folder.path)}, false);
    ServeFileJob();
    std::vector<std::string> messages = tk::drive::TakeShownMessages();
    EXPECT_TRUE(Mentions(messages, "Stop waiting for it")) << testing::PrintToString(messages);
    const std::vector<TaskRow> queued = {{PathText(folder.path / "one.txt"), "Queued"}};
    EXPECT_EQ(ReadTaskRows(), queued);
    EXPECT_FALSE(watchdog.letGo()) << "the drop waited for the mount";

    // The old job ends once the mount answers: nothing of it shows.
    mount.Release();
    ServeEventsFor(500);
    EXPECT_EQ(ReadTaskRows(), queued);
    messages = tk::drive::TakeShownMessages();
    EXPECT_FALSE(Mentions(messages, "SHA256SUMS")) << testing::PrintToString(messages);
    watchdog.Stop();
}
#endif

}  // namespace
