// The task list's notice, keys and one-step copies in the real program: the
// summary of a verification and what a save did are told beside the rows
// without blocking; "Copy as checksum lines" and "Compare with clipboard" on
// the real clipboard; Ctrl+O, Ctrl+S, F5 and Delete wherever the focus is on
// the Files and Tasks tabs; the ring's progress in words. Real files, real
// threads; the dialogs answer by script.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/scenarios/scenario_support.h"
#include "ui/file_jobs.h"
#include "ui/progress_ring.h"
#include "ui/row_sweeps.h"
#include "ui/task_list_menu.h"
#include "ui/tasks_worker.h"

namespace fs = std::filesystem;

namespace {

class TaskKeys : public testing::Test {
protected:
    void SetUp() override { ResetProgram(); }
    void TearDown() override
    {
        tk::drive::ScriptDialogs({}, {});
        ResetProgram();
    }
};

bool Mentions(const std::vector<std::string>& messages, const std::string& part)
{
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string& message) { return message.find(part) != std::string::npos; });
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void ServeFileJob()
{
    EXPECT_TRUE(WaitUntil([] { return !IsFileJobBusy(); }));
    ServeEvents();
}

void WaitForRunEnd()
{
    ASSERT_TRUE(WaitUntil([] { return !IsWorkerAlive(); }));
    ServeEvents();
}

// Files dropped on the task list, hashed with SHA-256.
void QueueAndHash(const std::vector<fs::path>& files)
{
    tk::drive::CheckOption(OptionSha256);
    std::vector<std::string> paths;
    for (const fs::path& file : files) paths.push_back(PathText(file));
    tk::drive::DropFiles(TaskList, paths, false);
    ServeFileJob();
    ASSERT_EQ(tk::CountListItems(TaskList), int(files.size()));
    Click(StartButton);
    WaitForRunEnd();
}

// The notice lies beside the rows, not over them.
void ExpectNoticeBesideTheRows()
{
    const tk::drive::Geometry notice = tk::drive::ControlGeometry(TaskNotice);
    const tk::drive::Geometry list = tk::drive::ControlGeometry(TaskList);
    EXPECT_GE(notice.y, list.y + list.height);
    EXPECT_GT(notice.height, 0);
}

// A large file (sparse: its 4 GiB take no room) that a run is still at when
// the test looks, and a small one after it.
void QueueBigAndSmall(const TempFolder& folder)
{
    MakeSparseFile(folder.path / "big.bin", std::int64_t(4) << 30);
    WriteFileBytes(folder.path / "small.txt", "small\n");
    tk::drive::DropFiles(TaskList, {PathText(folder.path / "big.bin"), PathText(folder.path / "small.txt")}, false);
    ServeFileJob();
    ASSERT_EQ(tk::CountListItems(TaskList), 2);
}

// Serves events up to and with the first of `kind` (a click, a menu
// entry), and no further.
void ServeThrough(tk::EventKind kind)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (tk::Event event{}; std::chrono::steady_clock::now() < end; tk::SleepMilliseconds(1)) {
        while (tk::drive::PollEvent(event)) {
            HandleEvent(event);
            if (event.kind == kind) return;
        }
    }
    ADD_FAILURE() << "no such event came";
}

std::vector<std::string> SortedLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace

// The summary of a verifying run is a notice beside the rows, an alert that
// screen readers speak; with the warning look when anything failed, without
// it when everything matched. The next run takes it away.
TEST_F(TaskKeys, TheVerificationSummaryIsANoticeBesideTheRows)
{
    TempFolder folder;
    WriteFileBytes(folder.path / "good.txt", "as published\n");
    WriteFileBytes(folder.path / "other.txt", "also as published\n");
    const std::string good = EngineFileDigest("SHA256", PathText(folder.path / "good.txt"));
    const std::string other = EngineFileDigest("SHA256", PathText(folder.path / "other.txt"));
    const struct {
        const char* name;
        std::string list;
        bool warning;
        const char* said;
    } cases[] = {
        {"SHA256SUMS", good + "  good.txt\n" + good + "  other.txt\n" + good + "  gone.txt\n", true,
         "SHA256SUMS: 1 file matched, 1 did not match, 1 missing, 0 could not be read"},
        {"ALL.sha256", good + "  good.txt\n" + other + "  other.txt\n", false,
         "ALL.sha256: 2 files matched, 0 did not match, 0 missing, 0 could not be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(folder.path / c.name, c.list);
        tk::drive::ScriptDialogs({PathText(folder.path / c.name)}, {});
        tk::drive::ChooseListMenuEntry(TaskList, -1, VerifyEntry);
        ServeFileJob();
        EXPECT_FALSE(tk::drive::IsControlShown(TaskNotice));
        Click(StartButton);
        WaitForRunEnd();
        ASSERT_TRUE(WaitUntil([] { return tk::drive::IsControlShown(TaskNotice); }, 30));
        const std::string shown = tk::GetControlText(TaskNotice);
        EXPECT_TRUE(Contains(shown, c.said)) << shown;
        // Kept with the scripted messages too, as a message box was.
        EXPECT_TRUE(Mentions(tk::drive::TakeShownMessages(), c.said));
        const tk::drive::AccessibleFacts facts = tk::drive::ReadAccessible(TaskNotice);
        EXPECT_EQ(facts.role, "alert");
        EXPECT_EQ(facts.name, shown);
        EXPECT_EQ(facts.description, c.warning ? "Warning" : "");
        ExpectNoticeBesideTheRows();
        // The rows stay where they can be seen and reached.
        EXPECT_EQ(tk::drive::SelectedTab(MainPanel), TasksTab);
        EXPECT_EQ(tk::drive::ListItemMark(TaskList, 0), tk::RowMark::Match);
        EXPECT_TRUE(tk::drive::SaveWindowScreenshot(
            ScreenshotPath(c.warning ? "verification-summary-warning" : "verification-summary")));
    }
    Click(StartButton);
    EXPECT_FALSE(tk::drive::IsControlShown(TaskNotice));
    WaitForRunEnd();
}

// "Save as checksum file…" says what it did, also when nothing was left
// out: how many entries, and where.
TEST_F(TaskKeys, ASaveSaysHowManyAndWhere)
{
    TempFolder folder;
    WriteFileBytes(folder.path / "one.txt", "one\n");
    WriteFileBytes(folder.path / "two.txt", "two\n");
    ASSERT_NO_FATAL_FAILURE(QueueAndHash({folder.path / "one.txt", folder.path / "two.txt"}));
    const std::string target = PathText(folder.path / "SHA256SUMS");
    tk::drive::ScriptDialogs({target}, {});
    tk::drive::ChooseListMenuEntry(TaskList, -1, SaveEntry);
    ServeFileJob();
    ASSERT_TRUE(fs::exists(folder.path / "SHA256SUMS"));
    EXPECT_TRUE(tk::drive::IsControlShown(TaskNotice));
    EXPECT_EQ(tk::GetControlText(TaskNotice), "Saved 2 digests. Written to " + target + ".");
    EXPECT_EQ(tk::drive::ReadAccessible(TaskNotice).description, "");
}

// "Copy as checksum lines": the selected row, or with none selected every
// row with a digest, as sha256sum writes them, names relative to the folder
// the rows share; from the menu and with Ctrl+Shift+C anywhere on the tab.
TEST_F(TaskKeys, CopyAsChecksumLinesWritesWhatSha256sumWrites)
{
    TempFolder folder;
    fs::create_directory(folder.path / "sub");
    std::vector<fs::path> files = {folder.path / "a.txt", folder.path / "sub" / "b.txt"};
    std::vector<std::string> names = {"a.txt", "sub/b.txt"};
    std::vector<bool> escaped = {false, false};
#ifndef _WIN32
    // Names that sha256sum writes escaped: a backslash and a line break.
    files.push_back(folder.path / "back\\slash.txt");
    names.push_back("back\\\\slash.txt");
    escaped.push_back(true);
    files.push_back(folder.path / "line\nbreak.txt");
    names.push_back("line\\nbreak.txt");
    escaped.push_back(true);
#endif
    for (const fs::path& file : files) WriteFileBytes(file, PathText(file.filename()));
    ASSERT_NO_FATAL_FAILURE(QueueAndHash(files));
    std::string expected;
    for (std::size_t index = 0; index < files.size(); ++index) {
        expected += std::string(escaped[index] ? "\\" : "") + EngineFileDigest("SHA256", PathText(files[index])) +
                    "  " + names[index] + "\n";
    }
    const std::vector<std::string> menu = tk::drive::ListMenuEntries(TaskList);
    ASSERT_GT(menu.size(), std::size_t(CopyLinesEntry));
    EXPECT_EQ(menu[CopyLinesEntry], "Copy as checksum lines\tCtrl+Shift+C");

    tk::PutClipboardText("");
    tk::drive::ChooseListMenuEntry(TaskList, -1, CopyLinesEntry);
    ServeEvents();
    const std::string copied = tk::drive::ReadClipboardText();
    EXPECT_EQ(SortedLines(copied), SortedLines(expected));
    EXPECT_EQ(copied.back(), '\n');

    // One selected row: its line alone, its name still relative to its folder.
    const std::vector<TaskRow> rows = ReadTaskRows();
    const auto first = std::find_if(rows.begin(), rows.end(), [&](const TaskRow& row) {
        return row.path == PathText(files[0]);
    });
    ASSERT_NE(first, rows.end());
    tk::drive::SelectListItem(TaskList, int(first - rows.begin()), true);
    tk::GiveFocus(StartButton);
    ServeEvents();
    tk::PutClipboardText("");
    tk::drive::PressControlKey('C', true);
    ServeEvents();
    EXPECT_EQ(tk::drive::ReadClipboardText(), first->result + "  a.txt\n");
}

// "Compare with clipboard" on a row: the words on the row (its mark and its
// Results tooltip) and in the notice; a clipboard without a digest leaves
// the row as it was.
TEST_F(TaskKeys, CompareWithClipboardTellsTheRowAndTheNotice)
{
    TempFolder folder;
    WriteFileBytes(folder.path / "file.txt", "compare me\n");
    ASSERT_NO_FATAL_FAILURE(QueueAndHash({folder.path / "file.txt"}));
    const std::string digest = tk::GetListItemText(TaskList, 0, 1);
    std::string upper = digest;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return char(std::toupper(c)); });
    std::string other = digest;
    other[10] = other[10] == '0' ? '1' : '0';
    const struct {
        const char* what;
        std::string clipboard;
        bool byKey;
        tk::RowMark mark;
        bool warning;
        const char* said;
    } cases[] = {
        {"tagged, upper case, spaced", "sha256: " + upper.substr(0, 32) + " " + upper.substr(32) + "\n", false,
         tk::RowMark::Match, false, "file.txt: equals the digest on the clipboard (SHA256)."},
        {"another digest", other, true, tk::RowMark::Mismatch, true,
         "file.txt: differs from the digest on the clipboard (SHA256)."},
        {"a digest of another length", digest + digest, false, tk::RowMark::Mismatch, true,
         "(128 hex digits) is no SHA256 digest"},
        {"no digest", "hello", true, tk::RowMark::Mismatch, true, "The clipboard holds no digest."},
    };
    const std::vector<std::string> menu = tk::drive::ListMenuEntries(TaskList);
    ASSERT_GT(menu.size(), std::size_t(CompareEntry));
    EXPECT_EQ(menu[CompareEntry], "Compare with clipboard\tCtrl+Shift+V");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tk::PutClipboardText(c.clipboard);
        if (c.byKey) {
            tk::drive::SelectListItem(TaskList, 0, true);
            tk::GiveFocus(TaskList);
            ServeEvents();
            tk::drive::PressControlKey('V', true);
        } else {
            tk::drive::ChooseListMenuEntry(TaskList, 0, CompareEntry);
        }
        ServeEvents();
        EXPECT_TRUE(tk::drive::IsControlShown(TaskNotice));
        EXPECT_TRUE(Contains(tk::GetControlText(TaskNotice), c.said)) << tk::GetControlText(TaskNotice);
        EXPECT_EQ(tk::drive::ReadAccessible(TaskNotice).description, c.warning ? "Warning" : "");
        // The row keeps what the last real compare said of it.
        EXPECT_EQ(tk::drive::ListItemMark(TaskList, 0), c.mark);
        if (c.mark == tk::RowMark::Match) {
            EXPECT_TRUE(Contains(tk::drive::ListItemTip(TaskList, 0, 1), c.said));
        }
        ExpectNoticeBesideTheRows();
    }
    EXPECT_EQ(tk::GetListItemText(TaskList, 0, 1), digest);
}

// Ctrl+O, Ctrl+S and F5 wherever the focus is on the Files and Tasks tabs,
// Delete on the Tasks tab; the menu shows the new entries' keys. On the Text
// tab the keys are the input's own.
TEST_F(TaskKeys, KeysWorkWhereverTheFocusIsOnTheTab)
{
    TempFolder folder;
    WriteFileBytes(folder.path / "one.txt", "one\n");
    WriteFileBytes(folder.path / "two.txt", "two\n");
    const std::string one = EngineFileDigest("SHA256", PathText(folder.path / "one.txt"));
    WriteFileBytes(folder.path / "SHA256SUMS", one + "  one.txt\n" + one + "  two.txt\n");
    const std::vector<std::string> menu = tk::drive::ListMenuEntries(TaskList);
    ASSERT_GT(menu.size(), std::size_t(RemoveEntry));
    EXPECT_EQ(menu[RemoveEntry], "Remove\tDelete");

    // Ctrl+O on the Files tab, the focus in the file list.
    tk::SelectTab(MainPanel, FilesTab);
    tk::GiveFocus(FileList);
    ServeEvents();
    tk::drive::ScriptDialogs({PathText(folder.path / "SHA256SUMS")}, {});
    tk::drive::PressControlKey('O', false);
    ServeEvents();
    ServeFileJob();
    EXPECT_TRUE(Mentions(tk::drive::TakeShownMessages(), "Verify with checksum file"));
    ASSERT_EQ(tk::CountListItems(TaskList), 2);
    EXPECT_EQ(tk::GetControlText(StartButton), "Start SHA256");

    // F5 with the focus on a button of the Tasks tab starts the run.
    tk::GiveFocus(CopyButton);
    ServeEvents();
    tk::drive::PressKey(tk::drive::Key::F5);
    ServeEvents();
    WaitForRunEnd();
    EXPECT_EQ(tk::GetListItemText(TaskList, 0, 1), one);
    EXPECT_EQ(tk::drive::ListItemMark(TaskList, 1), tk::RowMark::Mismatch);

    // Delete in the list removes the selected row, and its entry with it.
    tk::drive::SelectListItem(TaskList, 1, true);
    tk::GiveFocus(TaskList);
    ServeEvents();
    tk::drive::PressKey(tk::drive::Key::Delete);
    ServeEvents();
    ASSERT_EQ(tk::CountListItems(TaskList), 1);
    EXPECT_EQ(tk::GetListItemText(TaskList, 0, 0), PathText(folder.path / "one.txt"));
    Click(StartButton);
    WaitForRunEnd();
    ASSERT_TRUE(WaitUntil([] { return tk::drive::IsControlShown(TaskNotice); }, 30));
    EXPECT_TRUE(Contains(tk::GetControlText(TaskNotice), "1 file matched, 0 did not match"))
        << tk::GetControlText(TaskNotice);

    // Ctrl+S with the focus on the Start button saves.
    const std::string target = PathText(folder.path / "again.sums");
    tk::drive::ScriptDialogs({target}, {});
    tk::GiveFocus(StartButton);
    ServeEvents();
    tk::drive::PressControlKey('S', false);
    ServeEvents();
    ServeFileJob();
    EXPECT_TRUE(fs::exists(folder.path / "again.sums"));
    EXPECT_TRUE(Mentions(tk::drive::TakeShownMessages(), "Saved 1 digest. Written to " + target));

    // On the Text tab Delete is the input's and F5 starts nothing.
    tk::SelectTab(MainPanel, TextTab);
    tk::GiveFocus(TextInput);
    ServeEvents();
    tk::drive::PressKey(tk::drive::Key::Delete);
    tk::drive::PressKey(tk::drive::Key::F5);
    ServeEvents();
    EXPECT_EQ(tk::CountListItems(TaskList), 1);
    EXPECT_FALSE(IsWorkerAlive());
}

// During a run a row is not removed: the run knows its rows by their place.
TEST_F(TaskKeys, DeleteDuringARunRemovesNothingAndSaysWhy)
{
    TempFolder folder;
    ASSERT_NO_FATAL_FAILURE(QueueBigAndSmall(folder));
    Click(StartButton);
    ASSERT_TRUE(WaitUntil([] { return tk::GetListItemText(TaskList, 0, 1) == "?..."; }));
    Click(PauseButton);
    tk::drive::ChooseListMenuEntry(TaskList, 1, RemoveEntry);
    ServeEvents();
    EXPECT_EQ(tk::CountListItems(TaskList), 2);
    EXPECT_TRUE(Contains(tk::GetControlText(TaskNotice), "once the run has ended"));
    Click(AbortButton);
}

// The ring's tooltip and accessible value say which file of how many, the
// bytes done of all, the speed and the time left, as the ring is drawn; an
// abort takes the words away.
TEST_F(TaskKeys, TheRingSaysItsProgressInWords)
{
    TempFolder folder;
    ASSERT_NO_FATAL_FAILURE(QueueBigAndSmall(folder));
    ASSERT_EQ(tk::GetListItemText(TaskList, 0, 0), PathText(folder.path / "big.bin"));
    EXPECT_EQ(tk::drive::ControlTip(ProgressRing), "");
    Click(StartButton);
    ASSERT_TRUE(WaitUntil([] { return Contains(tk::drive::ControlTip(ProgressRing), "file 1 of 2, "); }));
    Click(PauseButton);
    ServeEventsFor(50);
    const std::string words = tk::drive::ControlTip(ProgressRing);
    EXPECT_TRUE(Contains(words, " of 4295.0 MB")) << words;
    const std::string value = tk::drive::ReadAccessible(ProgressRing).value;
    EXPECT_TRUE(Contains(value, "%, " + words)) << value << " / " << words;
    Click(AbortButton);
    ServeEvents();
    EXPECT_EQ(tk::drive::ControlTip(ProgressRing), "");
    EXPECT_EQ(tk::drive::ReadAccessible(ProgressRing).value, "0%");
}

// The words themselves, for a few moments of a run.
TEST(ProgressInWords, FileBytesSpeedAndTimeLeft)
{
    const struct {
        int file, files;
        std::int64_t done, total;
        double seconds;
        const char* words;
    } cases[] = {
        {1, 1, 0, 0, 0.0, "file 1 of 1, 0.0 of 0.0 MB"},
        {1, 3, 1000, 3000000, 0.1, "file 1 of 3, 0.0 of 3.0 MB"},  // too soon for a speed
        {2, 5, 12500000, 40000000, 1.0, "file 2 of 5, 12.5 of 40.0 MB, 12.5 MB/s, about 2 s left"},
        {3, 4, 100000000, 1000000000, 10.0, "file 3 of 4, 100.0 of 1000.0 MB, 10.0 MB/s, about 1 min 30 s left"},
        {9, 9, 2000000, 2000000, 2.0, "file 9 of 9, 2.0 of 2.0 MB, 1.0 MB/s"},
        {1, 2, 1000000, 8200000000, 1.0, "file 1 of 2, 1.0 of 8200.0 MB, 1.0 MB/s, about 2 h 16 min left"},
        {1, 2, 999000, 1000000, 1.0, "file 1 of 2, 1.0 of 1.0 MB, 1.0 MB/s, about less than 1 s left"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProgressWords(c.file, c.files, c.done, c.total, c.seconds), c.words);
    }
}

// A hundred thousand rows with digests: Copy all hashes, Copy as checksum
// lines and Save go through them in slices, the window served between (the
// work is not done within the click), and give every row. Rows replaced
// before a copy is through leave the clipboard as it was.
TEST_F(TaskKeys, CopiesAndSavesOfManyRowsComeInSlicesWhole)
{
    TempFolder folder;
    constexpr int Rows = 100000;
    const std::string digest(64, 'a');
    const std::string base = PathText(folder.path) + tk::PathSeparator();
    std::vector<std::string> cells;
    for (int row = 0; row < Rows; ++row) {
        cells.push_back(base + "file" + std::to_string(row) + ".bin");
        cells.push_back(digest);
    }
    tk::ReplaceListItems(TaskList, cells);
    tk::drive::CheckOption(OptionSha256);
    tk::SetControlText(StartButton, "Start SHA256");
    tk::SelectTab(MainPanel, TasksTab);
    ServeEvents();
    auto lineCount = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };

    tk::PutClipboardText("before");
    tk::drive::ClickButton(CopyButton);
    ServeThrough(tk::EventKind::Click);
    EXPECT_TRUE(IsSweepingRows());
    ASSERT_TRUE(WaitUntil([] { return !IsSweepingRows(); }));
    std::string copied = tk::drive::ReadClipboardText();
    EXPECT_EQ(lineCount(copied), 2 * Rows);
    EXPECT_TRUE(Contains(copied, "SHA256: " + digest + "\r\n")) << copied.substr(0, 200);
    EXPECT_TRUE(Contains(copied, "file99999.bin\r\nSHA256: " + digest)) << copied.substr(copied.size() - 200);

    tk::PutClipboardText("before");
    tk::drive::ChooseListMenuEntry(TaskList, -1, CopyLinesEntry);
    ServeThrough(tk::EventKind::MenuCommand);
    EXPECT_TRUE(IsSweepingRows());
    ASSERT_TRUE(WaitUntil([] { return !IsSweepingRows(); }));
    copied = tk::drive::ReadClipboardText();
    EXPECT_EQ(lineCount(copied), Rows);
    EXPECT_EQ(copied.substr(0, 76), digest + "  file0.bin\n");
    EXPECT_EQ(copied.substr(copied.size() - 80), digest + "  file99999.bin\n");

    const std::string target = PathText(folder.path / "SHA256SUMS");
    tk::drive::ScriptDialogs({target}, {});
    tk::drive::ChooseListMenuEntry(TaskList, -1, SaveEntry);
    ASSERT_TRUE(WaitUntil([] { return !IsSweepingRows() && !IsFileJobBusy(); }));
    ServeFileJob();
    std::ifstream saved(folder.path / "SHA256SUMS", std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_EQ(lineCount(written), Rows);
    EXPECT_EQ(tk::GetControlText(TaskNotice), "Saved 100000 digests. Written to " + target + ".");

    // New rows in the middle of a copy: nothing is copied.
    tk::PutClipboardText("before");
    tk::drive::ClickButton(CopyButton);
    ServeThrough(tk::EventKind::Click);
    ASSERT_TRUE(IsSweepingRows());
    ReplaceTaskRows({base + "other.bin"});
    EXPECT_FALSE(IsSweepingRows());
    ServeEventsFor(100);
    EXPECT_EQ(tk::drive::ReadClipboardText(), "before");
}
