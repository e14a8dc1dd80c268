// The command line in the real program: what it names is queued on the
// Tasks tab as "Next" queues it, folders (with -r their subfolders too), a
// checksum list verified at once, and -a choosing the algorithm.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/scenarios/scenario_support.h"
#include "ui/command_line.h"
#include "ui/tasks_worker.h"

namespace fs = std::filesystem;

namespace {

// Every test starts and ends with ResetProgram, so rows, the checked algorithm and the selected
// tab never carry over from one test to the next.
class CommandLineScenarios : public testing::Test {
protected:
    void SetUp() override
    {
        ResetProgram();
        // Both dialog scripts start empty in each test.
        tk::drive::ScriptDialogs({}, {});
    }
    void TearDown() override { ResetProgram(); }
};

// Applies the command line as the program does after start-up, and waits
// until its names have been looked at (and a list it named has been read).
void ApplyArguments(const std::vector<std::string>& arguments)
{
    // Any outcome but Run fails here; the fatal failure returns only from this helper, not from
    // the calling test.
    const CommandLine line = ParseCommandLine(arguments);
    ASSERT_EQ(line.outcome, CommandLine::Outcome::Run);
    ApplyCommandLine(line);
    // Applying only starts the work, so the helper waits until the command line is no longer busy,
    // then serves events so the rows it queued are in the list before a test reads them.
    ASSERT_TRUE(WaitUntil([] { return !IsCommandLineBusy(); }));
    ServeEvents();
}

// Collects the path column of each task row in list order, so tests can compare order as well as
// content.
std::vector<std::string> RowPaths()
{
    std::vector<std::string> paths;
    for (const TaskRow& row : ReadTaskRows()) {
        paths.push_back(row.path);
    }
    return paths;
}

// Waits for the worker to end, then serves events for 200 ms so that its last results reach the
// task list before they are read.
void WaitForRunEnd()
{
    ASSERT_TRUE(WaitUntil([] { return !IsWorkerAlive(); }));
    ServeEventsFor(200);
}

// Covers three kinds of names: one with a space, one starting with a dash that is given after
// "--", and one that does not exist. All three are queued as "Queued" and nothing starts.
TEST_F(CommandLineScenarios, FilesAreQueuedAndWaitForStart)
{
    TempFolder folder;
    WriteFileBytes(folder.path / "one file.txt", "one");
    WriteFileBytes(folder.path / "-dash", "dash");
    const std::string one = PathText(folder.path / "one file.txt");
    const std::string dash = PathText(folder.path / "-dash");
    const std::string gone = PathText(folder.path / "gone.txt");
    ApplyArguments({one, "--", dash, gone});

    EXPECT_EQ(ReadTaskRows(), (std::vector<TaskRow>{{one, "Queued"}, {dash, "Queued"}, {gone, "Queued"}}));
    EXPECT_EQ(tk::drive::SelectedTab(MainPanel), TasksTab);
    // No -a was given, so the caption expected here is SHA224.
    EXPECT_EQ(tk::GetControlText(StartButton), "Start SHA224");
    EXPECT_FALSE(IsWorkerAlive());
    // The name that is not there is marked so at once.
    EXPECT_EQ(tk::drive::ListItemMark(TaskList, 0), tk::RowMark::None);
    EXPECT_EQ(tk::drive::ListItemMark(TaskList, 2), tk::RowMark::Missing);
    EXPECT_NE(tk::drive::ListItemTip(TaskList, 2, 1).find("does not exist"), std::string::npos);

    // Nothing runs until Start; then the rows are hashed as "Next"'s are.
    ServeEventsFor(200);
    EXPECT_EQ(ReadTaskRows()[0].result, "Queued");
    Click(StartButton);
    ASSERT_NO_FATAL_FAILURE(WaitForRunEnd());
    // Rows keep their order; the missing name ends with an empty result rather than a digest.
    EXPECT_EQ(ReadTaskRows(), (std::vector<TaskRow>{{one, EngineFileDigest("SHA224", one)},
                                                    {dash, EngineFileDigest("SHA224", dash)},
                                                    {gone, ""}}));
    // As after "Next": no digest, and the tooltip tells why.
    EXPECT_NE(tk::drive::ListItemTip(TaskList, 2, 1).find("does not exist"), std::string::npos);
}

// b.txt is written before a.txt, yet a.txt comes first, so rows are sorted by name, not by
// creation order.
TEST_F(CommandLineScenarios, FolderQueuesItsFilesAndRecursiveItsSubfolders)
{
    TempFolder folder;
    WriteFileBytes(folder.path / "b.txt", "b");
    WriteFileBytes(folder.path / "a.txt", "a");
    fs::create_directories(folder.path / "sub" / "deeper");
    WriteFileBytes(folder.path / "sub" / "c.txt", "c");
    WriteFileBytes(folder.path / "sub" / "deeper" / "d.txt", "d");
    const std::string top = PathText(folder.path);
    auto path = [&](const fs::path& name) { return PathText(folder.path / name); };

    ApplyArguments({top});
    EXPECT_EQ(RowPaths(), (std::vector<std::string>{path("a.txt"), path("b.txt")}));

    // The second apply replaces the first one's rows rather than adding to them; with -r,
    // subfolder files follow the top folder's files, going deeper in turn.
    ApplyArguments({"-r", top});
    EXPECT_EQ(RowPaths(), (std::vector<std::string>{path("a.txt"), path("b.txt"), path(fs::path("sub") / "c.txt"),
                                                    path(fs::path("sub") / "deeper" / "d.txt")}));
    EXPECT_FALSE(IsWorkerAlive());
}

TEST_F(CommandLineScenarios, RelativeNamesAreTakenFromTheCurrentFolder)
{
    // Relative names are resolved while the command line is applied, so the current folder is
    // changed just before that call and restored right after it.
    TempFolder folder;
    WriteFileBytes(folder.path / "here.txt", "here");
    fs::create_directory(folder.path / "inner");
    WriteFileBytes(folder.path / "inner" / "x.bin", "x");
    const fs::path before = fs::current_path();
    fs::current_path(folder.path);
    ApplyArguments({"here.txt", "./inner"});
    // Restored before any check, so a failing check cannot leave the process inside the temporary
    // folder.
    fs::current_path(before);
    // The rows hold full paths, and the folder "./inner" is replaced by the file inside it.
    EXPECT_EQ(RowPaths(), (std::vector<std::string>{PathText(folder.path / "here.txt"),
                                                    PathText(folder.path / "inner" / "x.bin")}));
}

#ifndef _WIN32
// A name is bytes on Linux: one that is not UTF-8 (from a Latin-1 locale,
// say) is queued and read as it is.
TEST_F(CommandLineScenarios, NamesThatAreNotUtf8AreQueuedAsTheyAre)
{
    TempFolder folder;
    // The name holds raw bytes (0xE9 and 0x01); the row path and the digest must both use these
    // same bytes.
    const std::string name = PathText(folder.path) + "/caf\xE9 \x01.txt";
    WriteFileBytes(fs::path(name), "latin-1");
    ApplyArguments({name});
    ASSERT_EQ(tk::CountListItems(TaskList), 1);
    Click(StartButton);
    ASSERT_NO_FATAL_FAILURE(WaitForRunEnd());
    EXPECT_EQ(ReadTaskRows(), (std::vector<TaskRow>{{name, EngineFileDigest("SHA224", name)}}));
}
#endif

// A list, a matching file, a changed one and one that is not there.
struct ListFixture {
    // good.iso matches the list, bad.iso has other content under the same digest, and gone.iso is
    // never written.
    TempFolder folder;
    std::string list;
    std::string good, bad, gone;
    explicit ListFixture(const std::string& listName)
    {
        WriteFileBytes(folder.path / "good.iso", "as published");
        good = PathText(folder.path / "good.iso");
        bad = PathText(folder.path / "bad.iso");
        gone = PathText(folder.path / "gone.iso");
        const std::string digest = EngineFileDigest("SHA256", good);
        WriteFileBytes(folder.path / "bad.iso", "changed on the way");
        list = PathText(folder.path / listName);
        // Each list line is a digest, two spaces and a name relative to the list's folder; all
        // three lines carry good.iso's SHA256 digest.
        WriteFileBytes(folder.path / listName,
                       digest + "  good.iso\n" + digest + "  bad.iso\n" + digest + "  gone.iso\n");
    }
};

void ExpectVerified(const ListFixture& fixture)
{
    // A file that did not match still shows its actual digest; the missing one shows an empty
    // result.
    EXPECT_EQ(ReadTaskRows(), (std::vector<TaskRow>{{fixture.good, EngineFileDigest("SHA256", fixture.good)},
                                                    {fixture.bad, EngineFileDigest("SHA256", fixture.bad)},
                                                    {fixture.gone, ""}}));
    EXPECT_EQ(tk::drive::ListItemMark(TaskList, 0), tk::RowMark::Match);
    EXPECT_EQ(tk::drive::ListItemMark(TaskList, 1), tk::RowMark::Mismatch);
    EXPECT_EQ(tk::drive::ListItemMark(TaskList, 2), tk::RowMark::Missing);
    EXPECT_EQ(tk::GetControlText(StartButton), "Start SHA256");
    EXPECT_TRUE(tk::IsChecked(OptionSha256));
    EXPECT_EQ(tk::drive::SelectedTab(MainPanel), TasksTab);
    // The summary counts one file in each outcome; the stream output prints every shown message if
    // none of them has it.
    const std::vector<std::string> messages = tk::drive::TakeShownMessages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& message) {
        return message.find("1 file matched, 1 did not match, 1 missing") != std::string::npos;
    })) << testing::PrintToString(messages);
}

TEST_F(CommandLineScenarios, AListGivenAloneIsVerifiedAtOnce)
{
    ListFixture fixture("SHA256SUMS");
    // -a is overruled by the list's own algorithm.
    ApplyArguments({"-a", "sha512", fixture.list});
    // A list given alone starts verifying without Start, so the test waits for that run to end.
    ASSERT_NO_FATAL_FAILURE(WaitForRunEnd());
    ExpectVerified(fixture);
    EXPECT_TRUE(tk::drive::SaveWindowScreenshot(ScreenshotPath("command-line-verified")));
}

// The list's name does not mention an algorithm, yet --check gives the same results as for
// SHA256SUMS.
TEST_F(CommandLineScenarios, CheckVerifiesAListOfAnyName)
{
    ListFixture fixture("release digests.txt");
    ApplyArguments({"--check", fixture.list});
    ASSERT_NO_FATAL_FAILURE(WaitForRunEnd());
    ExpectVerified(fixture);
}

TEST_F(CommandLineScenarios, AListAmongOtherNamesIsQueuedLikeThem)
{
    ListFixture fixture("SHA256SUMS");
    // Next to other names, a list is just another file to hash: two Queued rows and no run.
    ApplyArguments({fixture.list, fixture.good});
    EXPECT_EQ(ReadTaskRows(), (std::vector<TaskRow>{{fixture.list, "Queued"}, {fixture.good, "Queued"}}));
    EXPECT_FALSE(IsWorkerAlive());
}

TEST_F(CommandLineScenarios, AListThatCannotBeReadStartsNothing)
{
    TempFolder folder;
    // The list file is never written, so reading it fails.
    ApplyArguments({"-c", PathText(folder.path / "SHA256SUMS")});
    EXPECT_EQ(tk::CountListItems(TaskList), 0);
    EXPECT_FALSE(IsWorkerAlive());
    const std::vector<std::string> messages = tk::drive::TakeShownMessages();
    // Exactly one message is shown, and no rows or worker remain.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("could not be read"), std::string::npos) << messages[0];
}

TEST_F(CommandLineScenarios, AlgorithmOptionChoosesTheDigest)
{
    TempFolder folder;
    WriteFileBytes(folder.path / "f.txt", "content");
    const std::string file = PathText(folder.path / "f.txt");
    struct {
        const char* argument;
        int option;
        const char* name;
    } const cases[] = {{"SHA512", OptionSha512, "SHA512"}, {"sha384", OptionSha384, "SHA384"},
                       {"Sha256", OptionSha256, "SHA256"}, {"sha224", OptionSha224, "SHA224"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        // Each pass applies the command line again, which replaces the previous row, so one row is
        // expected every time.
        ApplyArguments({"--algorithm", c.argument, file});
        EXPECT_TRUE(tk::IsChecked(c.option));
        EXPECT_EQ(tk::GetControlText(StartButton), std::string("Start ") + c.name);
        Click(StartButton);
        ASSERT_NO_FATAL_FAILURE(WaitForRunEnd());
        EXPECT_EQ(ReadTaskRows(), (std::vector<TaskRow>{{file, EngineFileDigest(c.name, file)}}));
    }
}

TEST_F(CommandLineScenarios, AThousandNamesAreQueued)
{
    TempFolder folder;
    std::vector<std::string> names;
    // Files are named 0 to 999. Sorting by name would put "10" before "2", so matching the
    // argument order shows that names are queued as given.
    for (int i = 0; i < 1000; ++i) {
        const std::string number = std::to_string(i);
        names.push_back(PathText(folder.path / number));
        WriteFileBytes(fs::path(names.back()), std::to_string(i));
    }
    ApplyArguments(names);
    EXPECT_EQ(RowPaths(), names);
}

}  // namespace
