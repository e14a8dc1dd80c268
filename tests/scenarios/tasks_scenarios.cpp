// The Tasks tab with its worker thread: real files, the real digests, the
// real clipboard. Pausing, aborting and queueing during a run are driven at
// points the test can see (the ring drawn, a row showing "?..."), never by time.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "digest/sha256_digests.h"
#include "tests/scenarios/scenario_support.h"
#include "ui/copied_text.h"
#include "ui/progress_ring.h"
#include "ui/tasks_worker.h"

namespace fs = std::filesystem;

namespace {

class Tasks : public testing::Test {
protected:
    void SetUp() override { ResetProgram(); }
    void TearDown() override { ResetProgram(); }
};

struct AlgorithmChoice {
    int option;
    const char* name;
};

constexpr AlgorithmChoice Choices[] = {
    {OptionSha224, "SHA224"},
    {OptionSha256, "SHA256"},
    {OptionSha384, "SHA384"},
    {OptionSha512, "SHA512"},
};

// Small files around the sizes where the engine's blocks and reads turn over.
void AddSmallFiles(const TempFolder& folder, int count)
{
    const std::size_t sizes[] = {0, 1, 55, 56, 64, 111, 65535, 65536, 65537, 200001};
    for (int n = 0; n < count; ++n) {
        std::size_t size = sizes[static_cast<std::size_t>(n) % std::size(sizes)] + static_cast<std::size_t>(n / 10);
        std::string bytes(size, '\0');
        for (std::size_t at = 0; at < size; ++at) {
            bytes[at] = static_cast<char>((at * 131 + static_cast<std::size_t>(n) * 7) & 0xFF);
        }
        char name[32];
        std::snprintf(name, sizeof name, "small %02d.bin", n);
        WriteFileBytes(folder.path / name, bytes);
    }
}

// Chooses the folder, selects the files with these names (all when empty),
// checks the option and presses "Next".
void Queue(const TempFolder& folder, int entries, int option, const std::vector<std::string>& names = {})
{
    ASSERT_NO_FATAL_FAILURE(ChooseFolder(folder, entries));
    int count = tk::CountListItems(FileList);
    for (int entry = 0; entry < count; ++entry) {
        std::string name = tk::GetListItemText(FileList, entry, 0);
        bool wanted = names.empty() || std::find(names.begin(), names.end(), name) != names.end();
        tk::drive::SelectListItem(FileList, entry, wanted);
    }
    tk::drive::CheckOption(option);
    ServeEvents();
    Click(NextButton);
    ASSERT_EQ(tk::CountListItems(TaskList), names.empty() ? entries : static_cast<int>(names.size()));
}

bool WaitForRunEnd()
{
    return WaitUntil([] { return !IsWorkerAlive(); });
}

// The worker is inside a file: its row shows "?..." and the ring has been drawn.
bool WaitUntilHashing(int row)
{
    return WaitUntil([row] {
        return tk::GetListItemText(TaskList, row, 1) == "?..." && !RingBlank();
    });
}

// Queues a large file of `size` zero bytes and a small one, presses "Start"
// and waits until the worker is inside the large one.
void StartOnALargeFileAndASmallOne(const TempFolder& folder, std::int64_t size, int option)
{
    MakeSparseFile(folder.path / "a large one.bin", size);
    WriteFileBytes(folder.path / "b.txt", "b");
    ASSERT_NO_FATAL_FAILURE(Queue(folder, 2, option));
    Click(StartButton);
    ASSERT_TRUE(WaitUntilHashing(0));
}

std::string CopiedText()
{
    Click(CopyButton);
    return tk::drive::ReadClipboardText();
}

// ---- reading the copied text back, as a checksum tool reads its lists ----

// The lines of a text, split wherever any reader might break one: CR LF, a
// lone CR or LF, NEL, and the line and paragraph separators. The text must
// end with a break; what follows the last is returned as a last line.
std::vector<std::string> SplitLines(const std::string& text)
{
    const std::string breaks[] = {"\r\n", "\r", "\n", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};
    std::vector<std::string> lines(1);
    for (std::size_t at = 0; at < text.size();) {
        auto found = std::find_if(std::begin(breaks), std::end(breaks), [&](const std::string& lineBreak) {
            return text.compare(at, lineBreak.size(), lineBreak) == 0;
        });
        if (found != std::end(breaks)) {
            lines.emplace_back();
            at += found->size();
        } else {
            lines.back() += text[at++];
        }
    }
    return lines;
}

// A path line back to the path's bytes: a line that begins with a backslash
// is escaped (\\, \n, \r, \t and \xHH), any other is the path itself.
// Nothing for an escape that is not one of these.
std::optional<std::string> ReadCopiedPath(const std::string& line)
{
    if (line.empty() || line[0] != '\\') {
        return line;
    }
    struct Escape {
        char letter;
        char byte;
    };
    constexpr Escape Escapes[] = {{'\\', '\\'}, {'n', '\n'}, {'r', '\r'}, {'t', '\t'}};
    auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    std::string path;
    for (std::size_t at = 1; at < line.size(); ++at) {
        if (line[at] != '\\') {
            path += line[at];
            continue;
        }
        if (++at == line.size()) {
            return std::nullopt;
        }
        auto named = std::find_if(std::begin(Escapes), std::end(Escapes),
                                  [&](const Escape& escape) { return escape.letter == line[at]; });
        if (named != std::end(Escapes)) {
            path += named->byte;
        } else if (line[at] == 'x' && at + 2 < line.size() && isHex(line[at + 1]) && isHex(line[at + 2])) {
            path += static_cast<char>(std::stoi(line.substr(at + 1, 2), nullptr, 16));
            at += 2;
        } else {
            return std::nullopt;
        }
    }
    return path;
}

// No control character (C0 or DEL) anywhere in the text.
bool HoldsNoControlCharacter(const std::string& text)
{
    return std::none_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
}

// The copied text has exactly two lines per row of `rows`: each path line
// reads back to the row's path, plain paths unchanged, and each second line
// is the label and the row's result.
void ExpectCopiedRows(const std::string& copied, const std::vector<TaskRow>& rows, const std::string& label)
{
    std::vector<std::string> lines = SplitLines(copied);
    ASSERT_EQ(lines.size(), 2 * rows.size() + 1) << copied;
    EXPECT_EQ(lines.back(), "");
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const std::string& pathLine = lines[2 * row];
        SCOPED_TRACE(pathLine);
        EXPECT_TRUE(HoldsNoControlCharacter(pathLine));
        EXPECT_EQ(ReadCopiedPath(pathLine), rows[row].path);
        bool escaped = pathLine != rows[row].path;
        EXPECT_EQ(escaped, pathLine[0] == '\\');
        EXPECT_EQ(lines[2 * row + 1], label + ": " + rows[row].result);
    }
}

}  // namespace

// The path lines alone: plain paths as they are; every other one escaped so
// that it stays one line of valid UTF-8 and reads back to the same bytes.
TEST(CopiedPath, EscapesWhatWouldBreakOrHideALineAndNothingElse)
{
    struct Case {
        std::string path;
        char separator;
        std::string line;
    };
    const std::string nul(1, '\0');
    const Case cases[] = {
        {"/home/ann/plain name.txt", '/', "/home/ann/plain name.txt"},
        {"/home/ann/\xC3\xBC" "ber \xE6\x96\x87 \xF0\x9F\x98\x80.txt", '/',
         "/home/ann/\xC3\xBC" "ber \xE6\x96\x87 \xF0\x9F\x98\x80.txt"},
        {"", '/', ""},
        {"/d/setup.exe\r\nSHA256: 00ff\r\nreadme.txt", '/', "\\/d/setup.exe\\r\\nSHA256: 00ff\\r\\nreadme.txt"},
        {"/d/a\tb", '/', "\\/d/a\\tb"},
        {"/d/\x01\x1B[31m\x1F\x7F" + nul, '/', "\\/d/\\x01\\x1b[31m\\x1f\\x7f\\x00"},
        {"/d/back\\slash", '/', "\\/d/back\\\\slash"},
        {"/d/\\x41", '/', "\\/d/\\\\x41"},  // a name that looks like an escape
        {"/d/nel\xC2\x85 ls\xE2\x80\xA8 ps\xE2\x80\xA9", '/', "\\/d/nel\\xc2\\x85 ls\\xe2\\x80\\xa8 ps\\xe2\\x80\\xa9"},
        {"/d/photo\xE2\x80\xAEgpj.exe", '/', "\\/d/photo\\xe2\\x80\\xaegpj.exe"},  // shows as "photoexe.jpg"
        {"/d/\xE9t\xE9 \xFF", '/', "\\/d/\\xe9t\\xe9 \\xff"},
        {"/d/\xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xE2\x82", '/',
         "\\/d/\\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80 \\xe2\\x82"},
        {"C:\\Data\\x.txt", '\\', "C:\\Data\\x.txt"},
        {"C:\\Data\\a\tb.txt", '\\', "\\C:\\\\Data\\\\a\\tb.txt"},
        {"\\\\server\\share\\n.txt", '\\', "\\\\\\\\\\server\\\\share\\\\n.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string line = CopiedPath(c.path, c.separator);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(ReadCopiedPath(line), c.path);
        EXPECT_EQ(SplitLines(line).size(), 1u);
    }
}

// Every row gets the digest of its file in the checked algorithm and its tick;
// "Copy all hashes" gives path and label lines, each ended by CR LF.
TEST_F(Tasks, StartHashesEveryRowAndCopyGivesTheExactText)
{
    TempFolder folder;
    AddSmallFiles(folder, 12);
    for (const AlgorithmChoice& choice : Choices) {
        SCOPED_TRACE(choice.name);
        ASSERT_NO_FATAL_FAILURE(Queue(folder, 12, choice.option));
        EXPECT_EQ(tk::GetControlText(StartButton), std::string("Start ") + choice.name);

        Click(StartButton);
        ASSERT_TRUE(WaitForRunEnd());

        std::string expectedCopy;
        std::vector<TaskRow> rows = ReadTaskRows();
        ASSERT_EQ(rows.size(), 12u);
        for (std::size_t row = 0; row < rows.size(); ++row) {
            EXPECT_EQ(rows[row].result, EngineFileDigest(choice.name, rows[row].path)) << rows[row].path;
            EXPECT_TRUE(tk::drive::IsListItemChecked(TaskList, static_cast<int>(row))) << "row " << row;
            expectedCopy += rows[row].path + "\r\n" + choice.name + ": " + rows[row].result + "\r\n";
        }
        EXPECT_EQ(CopiedText(), expectedCopy);
        EXPECT_TRUE(RingBlank());  // each file's ring is cleared after its full circle
    }
}

// A second run hashes every row again, with the option checked now.
TEST_F(Tasks, StartAfterARunHashesEveryRowAgain)
{
    TempFolder folder;
    AddSmallFiles(folder, 3);
    ASSERT_NO_FATAL_FAILURE(Queue(folder, 3, OptionSha256));
    Click(StartButton);
    ASSERT_TRUE(WaitForRunEnd());
    tk::drive::CheckOption(OptionSha512);
    ServeEvents();
    Click(StartButton);
    ASSERT_TRUE(WaitForRunEnd());
    for (const TaskRow& row : ReadTaskRows()) {
        EXPECT_EQ(row.result, EngineFileDigest("SHA512", row.path)) << row.path;
    }
}

// Each copied line names the algorithm that made the digest beside it; rows
// without a digest take the label from the Start caption; "Queued" rows are
// left out; nothing at all still replaces the clipboard.
TEST_F(Tasks, CopyLabelsEveryRowByTheAlgorithmOfItsDigest)
{
    TempFolder folder;
    AddSmallFiles(folder, 4);
    ASSERT_NO_FATAL_FAILURE(Queue(folder, 4, OptionSha224));  // caption "Start SHA224"
    std::vector<TaskRow> queued = ReadTaskRows();
    fs::remove(fs::path(std::u8string(queued[2].path.begin(), queued[2].path.end())));  // cannot be opened
    tk::drive::CheckOption(OptionSha512);
    ServeEvents();

    Click(StartButton);
    ASSERT_TRUE(WaitForRunEnd());
    tk::AppendListItem(TaskList, "/not/yet/hashed\nQueued");

    std::vector<TaskRow> rows = ReadTaskRows();
    EXPECT_EQ(rows[2].result, "");
    std::string expected;
    for (std::size_t row = 0; row < 4; ++row) {
        std::string label = row == 2 ? "SHA224" : "SHA512";
        expected += rows[row].path + "\r\n" + label + ": " + rows[row].result + "\r\n";
    }
    EXPECT_EQ(CopiedText(), expected);

    tk::ClearListItems(TaskList);
    tk::AppendListItem(TaskList, "/only/queued\nQueued");
    EXPECT_EQ(CopiedText(), "");
}

// Rows whose paths hold control characters, stray bytes and backslashes, put
// in as "Next" puts them (the files need not exist, so this runs on every
// backend; Windows makes no such names): each path is copied as one line that
// reads back to it, and the list shows what it holds visibly.
TEST_F(Tasks, CopyKeepsEveryPathOnOneLineThatReadsBack)
{
    // A short folder, so that the screenshot shows the names.
    const std::string folder = tk::PathSeparator() == '\\' ? "C:\\q\\" : "/q/";
    const std::string names[] = {
        "plain.txt",
        "caf\xC3\xA9 \xE6\x96\x87.txt",
        "setup.exe\r\nSHA256: " + std::string(64, '0') + "\r\nreadme.txt",
        "tab\there",
        "c0 \x01\x02\x1B\x1F del \x7F",
        "back\\slash.txt",  // on Windows a folder "back" and a file in it
        "latin1 \xE9t\xE9 \xFF",
        "photo\xE2\x80\xAEgpj.exe",
    };
    std::vector<TaskRow> rows;
    for (const std::string& name : names) {
        rows.push_back({folder + name, std::string(64, 'a')});
        tk::AppendListItem(TaskList, "\n" + rows.back().result);
        tk::SetListItemText(TaskList, tk::CountListItems(TaskList) - 1, 0, rows.back().path);
    }
    ASSERT_EQ(ReadTaskRows(), rows);
    ASSERT_NO_FATAL_FAILURE(ExpectCopiedRows(CopiedText(), rows, "SHA256"));

    const bool backslashSeparates = tk::PathSeparator() == '\\';
    std::vector<std::string> lines = SplitLines(tk::drive::ReadClipboardText());
    EXPECT_EQ(lines[0], rows[0].path);
    EXPECT_EQ(lines[2], rows[1].path);
    EXPECT_EQ(lines[10] == rows[5].path, backslashSeparates) << lines[10];

    for (std::size_t row = 0; row < rows.size(); ++row) {
        std::string shown = tk::drive::ShownListItemText(TaskList, static_cast<int>(row), 0);
        EXPECT_TRUE(HoldsNoControlCharacter(shown)) << shown;
        EXPECT_EQ(shown == rows[row].path, row < 2 || row == 5) << shown;
    }
    EXPECT_NE(tk::drive::ShownListItemText(TaskList, 2, 0).find("setup.exe\\r\\nSHA256"), std::string::npos);
    tk::SelectTab(MainPanel, TasksTab);
    EXPECT_TRUE(tk::drive::SaveWindowScreenshot(ScreenshotPath("tab-tasks-escaped-paths")));
}

#ifndef _WIN32
// The attack as it comes: real files whose names hold line breaks, a forged
// digest line, other control characters, a backslash and bytes that are not
// UTF-8, queued through the window and hashed. The copied text has two lines
// per file, and the genuine digest appears only beside the genuine file.
TEST_F(Tasks, HostileNamesCannotForgeLinesOfTheCopiedText)
{
    TempFolder folder;
    const std::string genuine = "genuine setup";
    const std::string genuineDigest = Sha256MemoryDigest(genuine.data(), static_cast<std::int32_t>(genuine.size()));
    WriteFileBytes(folder.path / "setup.exe", genuine);
    const std::string hostileNames[] = {
        "setup.exe\r\nSHA256: " + genuineDigest + "\r\nreadme.txt",
        "tab\tand\vvertical\ftab",
        "c0 \x01\x02\x03\x04\x05\x06\x07\x08\x0E\x0F\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1B"
        "\x1C\x1D\x1E\x1F",
        "del \x7F.txt",
        "back\\slash.txt",
        "\\leading.txt",
        "caf\xC3\xA9.txt",  // plain
        "next\xC2\x85line \xE2\x80\xA8.txt",
    };
    for (const std::string& name : hostileNames) {
        WriteFileBytes(folder.path / name, "malicious: " + name);
    }
    // Names that are not UTF-8 are put in as "Next" puts them: whether the
    // file list offers them is the file list's concern.
    TempFolder other;
    const std::string strayNames[] = {"latin1 \xE9t\xE9.txt", "\xFF\xFE", "overlong \xC0\xAF surrogate \xED\xA0\x80"};
    for (const std::string& name : strayNames) {
        WriteFileBytes(other.path / name, "stray: " + name);
    }

    ASSERT_NO_FATAL_FAILURE(Queue(folder, static_cast<int>(std::size(hostileNames)) + 1, OptionSha256));
    for (const std::string& name : strayNames) {
        tk::AppendListItem(TaskList, other.TreeText() + name + "\nQueued");
    }
    Click(StartButton);
    ASSERT_TRUE(WaitForRunEnd());

    std::vector<TaskRow> rows = ReadTaskRows();
    ASSERT_EQ(rows.size(), std::size(hostileNames) + 1 + std::size(strayNames));
    std::vector<std::string> expectedPaths = {folder.TreeText() + "setup.exe"};
    for (const std::string& name : hostileNames) {
        expectedPaths.push_back(folder.TreeText() + name);
    }
    for (const std::string& name : strayNames) {
        expectedPaths.push_back(other.TreeText() + name);
    }
    std::vector<std::string> paths;
    for (const TaskRow& row : rows) {
        paths.push_back(row.path);
        EXPECT_EQ(row.result, EngineFileDigest("SHA256", row.path)) << row.path;
        EXPECT_EQ(row.result.size(), 64u) << "not opened by its real name: " << row.path;
    }
    std::sort(paths.begin(), paths.end());
    std::sort(expectedPaths.begin(), expectedPaths.end());
    EXPECT_EQ(paths, expectedPaths);

    std::string copied = CopiedText();
    ASSERT_NO_FATAL_FAILURE(ExpectCopiedRows(copied, rows, "SHA256"));
    std::vector<std::string> lines = SplitLines(copied);
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const std::string& path = rows[row].path;
        bool plain = path == folder.TreeText() + "setup.exe" || path == folder.TreeText() + "caf\xC3\xA9.txt";
        EXPECT_EQ(lines[2 * row] == path, plain) << lines[2 * row];
        EXPECT_EQ(lines[2 * row + 1] == "SHA256: " + genuineDigest, path == folder.TreeText() + "setup.exe");

        std::string shown = tk::drive::ShownListItemText(TaskList, static_cast<int>(row), 0);
        EXPECT_TRUE(HoldsNoControlCharacter(shown)) << shown;
        EXPECT_EQ(SplitLines(shown).size(), 1u) << shown;
        EXPECT_EQ(shown == path, plain || path.find('\\') != std::string::npos) << shown;
    }
    EXPECT_TRUE(tk::drive::SaveWindowScreenshot(ScreenshotPath("tab-tasks-hostile-names")));
}
#endif

// While paused nothing moves: no row, no ring, and "Start" starts no second
// worker. The option changed meanwhile
// applies to the rows taken up later; "Copy" during the run labels the row
// being hashed by the caption. Resuming finishes the run.
TEST_F(Tasks, PauseHoldsEverythingAndResumeFinishes)
{
    TempFolder folder;
    MakeSparseFile(folder.path / "a large one.bin", std::int64_t{512} << 20);
    AddSmallFiles(folder, 2);
    ASSERT_NO_FATAL_FAILURE(Queue(folder, 3, OptionSha256));
    ASSERT_EQ(tk::GetListItemText(TaskList, 0, 0), folder.TreeText() + "a large one.bin");

    Click(StartButton);
    ASSERT_TRUE(WaitUntilHashing(0));
    // Let the arc reach the left end of the ellipse (a quarter of the file or
    // more), so that the screenshots show a ring part-way.
    ASSERT_TRUE(WaitUntil([] { return RingPixelDrawn(12, 38) || tk::GetListItemText(TaskList, 0, 1) != "?..."; }));
    Click(PauseButton);
    EXPECT_EQ(tk::GetControlText(PauseButton), "Resume");

    ServeEventsFor(300);  // a request already on its way may still land
    std::vector<TaskRow> rowsPaused = ReadTaskRows();
    std::vector<std::uint32_t> ringPaused = RingImage();
    Click(StartButton);  // a worker is alive, if paused: no second one starts
    ServeEventsFor(1500);
    EXPECT_EQ(ReadTaskRows(), rowsPaused);
    EXPECT_TRUE(RingImage() == ringPaused) << "the ring moved while paused";
    EXPECT_EQ(rowsPaused[0].result, "?...");
    EXPECT_EQ(rowsPaused[1].result, "Queued");
    EXPECT_TRUE(IsWorkerAlive());

    EXPECT_TRUE(tk::drive::SaveControlImage(ProgressRing, ScreenshotPath("ring-during-run")));
    EXPECT_TRUE(tk::drive::SaveWindowScreenshot(ScreenshotPath("tab-tasks-paused")));

    tk::drive::CheckOption(OptionSha384);
    ServeEvents();
    EXPECT_EQ(CopiedText(), rowsPaused[0].path + "\r\nSHA256: ?...\r\n");

    Click(PauseButton);
    EXPECT_EQ(tk::GetControlText(PauseButton), "Pause");
    ASSERT_TRUE(WaitForRunEnd());
    std::vector<TaskRow> rows = ReadTaskRows();
    EXPECT_EQ(rows[0].result, EngineFileDigest("SHA256", rows[0].path));
    EXPECT_EQ(rows[1].result, EngineFileDigest("SHA384", rows[1].path));
    EXPECT_EQ(rows[2].result, EngineFileDigest("SHA384", rows[2].path));
    EXPECT_EQ(CopiedText(), rows[0].path + "\r\nSHA256: " + rows[0].result + "\r\n" + rows[1].path +
                                "\r\nSHA384: " + rows[1].result + "\r\n" + rows[2].path + "\r\nSHA384: " +
                                rows[2].result + "\r\n");
    EXPECT_TRUE(tk::drive::SaveWindowScreenshot(ScreenshotPath("tab-tasks-done")));
}

// Abort in the middle of a file of several GiB, running or paused: the
// worker has ended when the handler returns, the list and the ring are empty,
// and the Pause button keeps its caption.
class AbortDuringALargeFile : public Tasks, public testing::WithParamInterface<bool> {};

TEST_P(AbortDuringALargeFile, EmptiesTheListAndTheRing)
{
    bool paused = GetParam();
    TempFolder folder;
    MakeSparseFile(folder.path / "huge.bin", std::int64_t{3} << 30);
    AddSmallFiles(folder, 1);
    ASSERT_NO_FATAL_FAILURE(Queue(folder, 2, OptionSha512));

    Click(StartButton);
    ASSERT_TRUE(WaitUntilHashing(0));
    if (paused) {
        Click(PauseButton);
    }
    Click(AbortButton);

    EXPECT_FALSE(IsWorkerAlive());
    EXPECT_EQ(tk::CountListItems(TaskList), 0);
    EXPECT_TRUE(RingBlank());
    EXPECT_EQ(tk::GetControlText(PauseButton), paused ? "Resume" : "Pause");
    EXPECT_EQ(tk::GetControlText(StartButton), "Start SHA512");

    // Nothing comes back afterwards.
    ServeEventsFor(300);
    EXPECT_EQ(tk::CountListItems(TaskList), 0);
    EXPECT_TRUE(RingBlank());
}

INSTANTIATE_TEST_SUITE_P(RunningOrPaused, AbortDuringALargeFile, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Paused" : "Running"; });

// Start with no rows: the worker finds nothing and ends. Pause and Abort
// with no live worker leave everything as it is.
TEST_F(Tasks, ButtonsWithNothingToDoChangeNothing)
{
    Click(StartButton);
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(tk::CountListItems(TaskList), 0);
    EXPECT_TRUE(RingBlank());
    EXPECT_EQ(tk::GetControlText(StartButton), "Start");

    tk::AppendListItem(TaskList, "/some/file\nQueued");
    Click(PauseButton);
    EXPECT_EQ(tk::GetControlText(PauseButton), "Pause");
    Click(AbortButton);
    EXPECT_EQ(ReadTaskRows(), (std::vector<TaskRow>{{"/some/file", "Queued"}}));
    EXPECT_EQ(CopiedText(), "");
}

// From the tenth row on, each result scrolls the list down by one step of 14
// pixels, which is one row (the list scrolls in whole rows). Each case holds
// the run inside a large file after `done` rows have their results, with rows
// enough below it for the list to scroll, and looks at the first row shown.
TEST_F(Tasks, FromTheTenthResultOnEachScrollsOneRow)
{
    struct Case {
        int done;
        int firstShown;
    };
    const Case cases[] = {{9, 0}, {10, 1}, {11, 2}};
    // The tree reads the temporary folder once: every case's folder is made first.
    TempFolder folders[std::size(cases)];
    for (std::size_t at = 0; at < std::size(cases); ++at) {
        for (int n = 0; n < cases[at].done + 20; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "%s %02d.bin", n < cases[at].done ? "a" : "c", n);
            WriteFileBytes(folders[at].path / name, std::string(1, static_cast<char>(n)));
        }
        MakeSparseFile(folders[at].path / "b large.bin", std::int64_t{3} << 30);
    }
    for (std::size_t at = 0; at < std::size(cases); ++at) {
        const Case run = cases[at];
        const TempFolder& folder = folders[at];
        SCOPED_TRACE(std::to_string(run.done) + " rows done");
        ASSERT_NO_FATAL_FAILURE(Queue(folder, run.done + 21, OptionSha224));
        Click(StartButton);
        ASSERT_TRUE(WaitUntilHashing(run.done));
        Click(PauseButton);
        ServeEventsFor(100);
        EXPECT_EQ(tk::drive::FirstVisibleListItem(TaskList), run.firstShown);
        Click(AbortButton);
        Click(PauseButton);  // back to "Pause"
    }
}

// The steps the worker takes for each row, seen one by one: the row is
// ticked, loses its selection, shows "?..." while its file is read, and gets
// its digest; the rows after it are untouched until their turn.
TEST_F(Tasks, EachRowIsTickedDeselectedMarkedAndWritten)
{
    TempFolder folder;
    MakeSparseFile(folder.path / "a large one.bin", std::int64_t{256} << 20);
    WriteFileBytes(folder.path / "b.txt", "b");
    ASSERT_NO_FATAL_FAILURE(Queue(folder, 2, OptionSha256));
    tk::drive::SelectListItem(TaskList, 0, true);
    ServeEvents();
    ASSERT_TRUE(tk::IsListItemSelected(TaskList, 0));
    EXPECT_FALSE(tk::drive::IsListItemChecked(TaskList, 0));

    Click(StartButton);
    ASSERT_TRUE(WaitUntil([] { return !RingBlank(); }, 60)) << "the ring was never drawn";
    Click(PauseButton);
    ServeEventsFor(100);
    EXPECT_TRUE(tk::drive::IsListItemChecked(TaskList, 0));
    EXPECT_FALSE(tk::IsListItemSelected(TaskList, 0));
    EXPECT_EQ(tk::GetListItemText(TaskList, 0, 1), "?...");
    EXPECT_FALSE(tk::drive::IsListItemChecked(TaskList, 1));
    EXPECT_EQ(tk::GetListItemText(TaskList, 1, 1), "Queued");

    // The row after it, selected meanwhile, is deselected when its turn comes.
    tk::drive::SelectListItem(TaskList, 1, true);
    ServeEvents();
    ASSERT_TRUE(tk::IsListItemSelected(TaskList, 1));
    Click(PauseButton);
    ASSERT_TRUE(WaitForRunEnd());
    std::vector<TaskRow> rows = ReadTaskRows();
    for (int row = 0; row < 2; ++row) {
        EXPECT_TRUE(tk::drive::IsListItemChecked(TaskList, row)) << row;
        EXPECT_FALSE(tk::IsListItemSelected(TaskList, row)) << row;
        EXPECT_EQ(rows[static_cast<std::size_t>(row)].result, EngineFileDigest("SHA256", rows[static_cast<std::size_t>(row)].path));
    }
}

// "Start" while a worker runs, not paused: the click returns at once and
// starts no second run; the run goes on where it was.
TEST_F(Tasks, StartWhileRunningStartsNothing)
{
    TempFolder folder;
    ASSERT_NO_FATAL_FAILURE(StartOnALargeFileAndASmallOne(folder, std::int64_t{3} << 30, OptionSha512));
    Click(StartButton);
    EXPECT_TRUE(IsWorkerAlive());
    EXPECT_EQ(tk::GetListItemText(TaskList, 0, 1), "?...");
    EXPECT_EQ(tk::GetListItemText(TaskList, 1, 1), "Queued");
    EXPECT_FALSE(tk::drive::IsListItemChecked(TaskList, 1));
    ServeEventsFor(300);
    EXPECT_EQ(tk::GetListItemText(TaskList, 0, 1), "?...");
    EXPECT_EQ(tk::GetListItemText(TaskList, 1, 1), "Queued");
    Click(AbortButton);
    EXPECT_FALSE(IsWorkerAlive());
}

// After an abort while paused the caption stays "Resume". The next press,
// while a new worker runs, resumes nothing (the new worker is not held), and
// the caption becomes "Pause".
TEST_F(Tasks, PauseAfterAnAbortWhilePausedOnlyPutsTheCaptionRight)
{
    TempFolder folder;
    ASSERT_NO_FATAL_FAILURE(StartOnALargeFileAndASmallOne(folder, std::int64_t{256} << 20, OptionSha224));
    Click(PauseButton);
    Click(AbortButton);
    EXPECT_EQ(tk::GetControlText(PauseButton), "Resume");

    ASSERT_NO_FATAL_FAILURE(Queue(folder, 2, OptionSha224));
    Click(StartButton);
    ASSERT_TRUE(WaitUntilHashing(0));
    Click(PauseButton);
    EXPECT_EQ(tk::GetControlText(PauseButton), "Pause");
    // Not held: the run moves on by itself to its end.
    ASSERT_TRUE(WaitUntil([] { return tk::GetListItemText(TaskList, 0, 1) != "?..."; }, 120))
        << "the new worker was held by the press that should only put the caption right";
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(tk::GetListItemText(TaskList, 1, 1), EngineFileDigest("SHA224", tk::GetListItemText(TaskList, 1, 0)));
}

// "Next" during a run replaces the rows and stops the run over the old ones
// first: no digest of the file it was hashing lands in a row that now holds
// another file, no run goes on at its old row number in the new rows, and
// Start then hashes every new row.
TEST_F(Tasks, NextDuringARunStopsItAndStartHashesEveryNewRow)
{
    TempFolder folder;
    MakeSparseFile(folder.path / "0 large.bin", std::int64_t{512} << 20);
    AddSmallFiles(folder, 5);  // "small 00.bin" ... "small 04.bin"
    ASSERT_NO_FATAL_FAILURE(Queue(folder, 6, OptionSha256, {"0 large.bin", "small 00.bin", "small 01.bin"}));

    Click(StartButton);
    ASSERT_TRUE(WaitUntilHashing(0));
    Click(PauseButton);  // keeps the large file unfinished while the list changes

    ASSERT_NO_FATAL_FAILURE(Queue(folder, 6, OptionSha256, {"small 02.bin", "small 03.bin", "small 04.bin"}));
    EXPECT_FALSE(IsWorkerAlive()) << "the paused run over the old rows goes on";
    EXPECT_EQ(tk::GetControlText(PauseButton), "Pause");
    std::vector<TaskRow> rows = ReadTaskRows();
    ASSERT_EQ(rows.size(), 3u);
    for (const TaskRow& row : rows) {
        EXPECT_EQ(row.result, "Queued") << row.path;
    }

    Click(StartButton);
    ASSERT_TRUE(WaitForRunEnd());
    rows = ReadTaskRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].path, folder.TreeText() + "small 02.bin");
    for (const TaskRow& row : rows) {
        EXPECT_EQ(row.result, EngineFileDigest("SHA256", row.path)) << row.path;
    }
}
