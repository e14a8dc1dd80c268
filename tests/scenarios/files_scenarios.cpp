// The Files tab with a real folder: the tree chooses it, the list shows its
// files, "Next" queues the selected ones on the Tasks tab.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "digest/sha256_digests.h"
#include "tests/scenarios/scenario_support.h"

#ifdef __linux__
#include "stall_mount.h"
#endif

namespace fs = std::filesystem;

namespace {

// A folder like a user's: a hidden file, names with spaces and with letters
// beyond ASCII, many plain files, and a subfolder the list must not show.
struct SampleFolder {
    TempFolder folder;
    std::set<std::string> names;

    SampleFolder()
    {
        std::vector<std::string> special = {
            ".hidden",
            "a file with spaces.txt",
            "na\xC3\xAFve r\xC3\xA9sum\xC3\xA9.txt",
            "\xC3\x9C" "bergr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC.bin",
        };
        for (const std::string& name : special) {
            Add(name, "content of " + name);
        }
        for (int n = 0; n < 25; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "file-%02d.dat", n);
            Add(name, std::string(static_cast<std::size_t>(n) * 1000, static_cast<char>('a' + n)));
        }
        fs::create_directory(folder.path / "subfolder");
    }

    void Add(const std::string& name, const std::string& content)
    {
        WriteFileBytes(folder.path / fs::path(std::u8string(name.begin(), name.end())), content);
        names.insert(name);
    }
    int Count() const { return static_cast<int>(names.size()); }
};

class ChoosingFiles : public testing::Test {
protected:
    void SetUp() override { ResetProgram(); }
};

bool NoFileSelected()
{
    int count = tk::CountListItems(FileList);
    for (int entry = 0; entry < count; ++entry) {
        if (tk::IsListItemSelected(FileList, entry)) {
            return false;
        }
    }
    return true;
}

}  // namespace

TEST_F(ChoosingFiles, NextBeforeAnyFolderEmptiesTheTasksAndNamesTheCheckedAlgorithm)
{
    tk::AppendListItem(TaskList, "/earlier/file\nQueued");
    tk::AppendListItem(TaskList, "/earlier/other\n0123");
    tk::drive::CheckOption(OptionSha384);
    ServeEvents();
    EXPECT_EQ(tk::CountListItems(FileList), 0);

    Click(NextButton);

    EXPECT_EQ(tk::drive::SelectedTab(MainPanel), TasksTab);
    EXPECT_EQ(tk::CountListItems(TaskList), 0);
    EXPECT_EQ(tk::GetControlText(StartButton), "Start SHA384");
}

TEST_F(ChoosingFiles, ChosenFolderListsEveryFileHiddenOnesTooAndNoFolder)
{
    SampleFolder sample;
    ASSERT_NO_FATAL_FAILURE(ChooseFolder(sample.folder, sample.Count()));
    std::vector<std::string> names = FileListNames();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), sample.names);

    // Sorted by name: the numbered files come in their order.
    std::vector<std::string> numbered;
    std::copy_if(names.begin(), names.end(), std::back_inserter(numbered),
                 [](const std::string& name) { return name.rfind("file-", 0) == 0; });
    EXPECT_TRUE(std::is_sorted(numbered.begin(), numbered.end()));

    // The list watches its folder.
    WriteFileBytes(sample.folder.path / "arrived later.txt", "new");
    EXPECT_TRUE(WaitUntil([&] { return tk::CountListItems(FileList) == sample.Count() + 1; }));
}

TEST_F(ChoosingFiles, NextQueuesTheSelectedFilesInListOrder)
{
    SampleFolder sample;
    ASSERT_NO_FATAL_FAILURE(ChooseFolder(sample.folder, sample.Count()));
    std::vector<std::string> names = FileListNames();

    // Every third entry, from the last to the first, so that the order of
    // selecting differs from the order of the list.
    std::vector<TaskRow> expected;
    for (int entry = static_cast<int>(names.size()) - 1; entry >= 0; --entry) {
        if (entry % 3 == 1) {
            tk::drive::SelectListItem(FileList, entry, true);
        }
    }
    for (int entry = 0; entry < static_cast<int>(names.size()); ++entry) {
        if (entry % 3 == 1) {
            expected.push_back({sample.folder.TreeText() + names[static_cast<std::size_t>(entry)], "Queued"});
        }
    }
    tk::drive::CheckOption(OptionSha256);
    ServeEvents();
    tk::SelectTab(MainPanel, FilesTab);
    EXPECT_TRUE(tk::drive::SaveWindowScreenshot(ScreenshotPath("tab-files-selected")));

    Click(NextButton);

    EXPECT_EQ(tk::drive::SelectedTab(MainPanel), TasksTab);
    EXPECT_EQ(ReadTaskRows(), expected);
    for (int row = 0; row < tk::CountListItems(TaskList); ++row) {
        EXPECT_FALSE(tk::drive::IsListItemChecked(TaskList, row)) << "row " << row;
    }
    EXPECT_EQ(tk::GetControlText(StartButton), "Start SHA256");
    // The same folder is listed afresh, with nothing selected.
    EXPECT_TRUE(WaitUntil([&] { return tk::CountListItems(FileList) == sample.Count(); }));
    EXPECT_TRUE(NoFileSelected());
    EXPECT_EQ(tk::GetControlText(FolderTree), sample.folder.TreeText());
}

TEST_F(ChoosingFiles, CaptionFollowsTheOptionOnlyWhenNextIsPressed)
{
    SampleFolder sample;
    ASSERT_NO_FATAL_FAILURE(ChooseFolder(sample.folder, sample.Count()));
    tk::drive::SelectListItem(FileList, 0, true);
    tk::drive::CheckOption(OptionSha512);
    ServeEvents();
    Click(NextButton);
    EXPECT_EQ(tk::GetControlText(StartButton), "Start SHA512");
    EXPECT_EQ(tk::CountListItems(TaskList), 1);

    tk::drive::CheckOption(OptionSha224);
    ServeEvents();
    EXPECT_EQ(tk::GetControlText(StartButton), "Start SHA512");
    EXPECT_TRUE(tk::IsChecked(OptionSha224));
    EXPECT_FALSE(tk::IsChecked(OptionSha512));

    // "Next" with nothing selected: the earlier rows are gone.
    ASSERT_TRUE(WaitUntil([&] { return tk::CountListItems(FileList) == sample.Count(); }));
    Click(NextButton);
    EXPECT_EQ(tk::GetControlText(StartButton), "Start SHA224");
    EXPECT_EQ(tk::CountListItems(TaskList), 0);
}

// Any event of the tree lists the folder afresh, which clears the selection;
// the root (or no folder) shows nothing.
TEST_F(ChoosingFiles, TreeEventsListTheFolderAfreshAndTheRootShowsNothing)
{
    SampleFolder sample;
    ASSERT_NO_FATAL_FAILURE(ChooseFolder(sample.folder, sample.Count()));
    tk::drive::SelectListItem(FileList, 2, true);
    tk::drive::SelectListItem(FileList, 5, true);
    ASSERT_FALSE(NoFileSelected());

    tk::drive::RightClickTree(FolderTree);
    ServeEvents();
    EXPECT_TRUE(WaitUntil([&] { return tk::CountListItems(FileList) == sample.Count(); }));
    EXPECT_TRUE(NoFileSelected());
    EXPECT_EQ(tk::GetControlText(FolderTree), sample.folder.TreeText());

    ASSERT_TRUE(tk::drive::SelectTreeFolder(FolderTree, ""));
    ServeEvents();
    EXPECT_EQ(tk::GetControlText(FolderTree), "");
    EXPECT_TRUE(WaitUntil([] { return tk::CountListItems(FileList) == 0; }));
}

// A folder made after its parent was opened in the tree shows when the
// parent is opened anew (closed and opened again, as a user does), in its
// sorted place among the folders that were there.
TEST_F(ChoosingFiles, AFolderMadeLaterShowsWhenItsParentIsOpenedAnew)
{
    TempFolder folder;
    fs::create_directory(folder.path / "a");
    fs::create_directory(folder.path / "c");
    tk::SelectTab(MainPanel, FilesTab);
    ASSERT_TRUE(tk::drive::SelectTreeFolder(FolderTree, PathText(folder.path / "a")));
    ServeEvents();
    fs::create_directory(folder.path / "b");

    ASSERT_TRUE(tk::drive::SelectTreeFolder(FolderTree, folder.TreeText()));
    ServeEvents();
    tk::GiveFocus(FolderTree);
    tk::drive::PressKey(tk::drive::Key::Left);  // closes it
    ServeEvents();
    tk::drive::PressKey(tk::drive::Key::Right);  // opens it anew
    ServeEvents();
    EXPECT_TRUE(WaitUntil([&] { return tk::drive::SelectTreeFolder(FolderTree, PathText(folder.path / "b")); }, 30));
    EXPECT_EQ(tk::GetControlText(FolderTree), PathText(folder.path / "b") + std::string(1, tk::PathSeparator()));
    // Down from a goes to b, then c: the new folder sits between them.
    ASSERT_TRUE(tk::drive::SelectTreeFolder(FolderTree, PathText(folder.path / "a")));
    ServeEvents();
    tk::drive::PressKey(tk::drive::Key::Down);
    ServeEvents();
    EXPECT_EQ(tk::GetControlText(FolderTree), PathText(folder.path / "b") + std::string(1, tk::PathSeparator()));
    tk::drive::PressKey(tk::drive::Key::Down);
    ServeEvents();
    EXPECT_EQ(tk::GetControlText(FolderTree), PathText(folder.path / "c") + std::string(1, tk::PathSeparator()));
    tk::drive::SelectTreeFolder(FolderTree, "");
    ServeEventsFor(200);
}

#ifndef _WIN32
// A file name may hold a line feed, the very character that separates a
// row's columns on its way into the task list: the row must still hold the
// whole path in "Files" and "Queued" in "Results".
TEST_F(ChoosingFiles, NameWithALineFeedStaysOneRow)
{
    TempFolder folder;
    const std::string name = "two\nlines.txt";
    WriteFileBytes(folder.path / name, "x");
    ASSERT_NO_FATAL_FAILURE(ChooseFolder(folder, 1));
    ASSERT_EQ(tk::GetListItemText(FileList, 0, 0), name);
    tk::drive::SelectListItem(FileList, 0, true);
    Click(NextButton);
    EXPECT_EQ(ReadTaskRows(), (std::vector<TaskRow>{{folder.TreeText() + name, "Queued"}}));
}
#endif

#ifdef __linux__
// Linux names are bytes: a file and a folder whose names are not UTF-8 are
// listed (shown with replacement characters) and hashed by their real bytes.
TEST_F(ChoosingFiles, NamesThatAreNotUtf8AreListedAndHashed)
{
    TempFolder folder;
    const std::string file = "caf\xE9.txt";  // Latin-1
    const std::string subfolder = "d\xFFr";
    const std::string inner = "f\x80.bin";
    WriteFileBytes(folder.path / file, "coffee");
    fs::create_directory(folder.path / subfolder);
    WriteFileBytes(folder.path / subfolder / inner, "inner bytes");

    struct Case {
        std::string folder, name, shown;
    } cases[] = {
        {folder.TreeText(), file, "caf\xEF\xBF\xBD.txt"},
        {folder.TreeText() + subfolder + "/", inner, "f\xEF\xBF\xBD.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        ASSERT_TRUE(tk::drive::SelectTreeFolder(FolderTree, c.folder));
        ServeEvents();
        ASSERT_EQ(tk::GetControlText(FolderTree), c.folder);
        ASSERT_TRUE(WaitUntil([] { return tk::CountListItems(FileList) == 1; }));
        EXPECT_EQ(tk::GetListItemText(FileList, 0, 0), c.name);
        EXPECT_EQ(tk::drive::ShownListItemText(FileList, 0, 0), c.shown);
        tk::SelectTab(MainPanel, FilesTab);
        EXPECT_TRUE(tk::drive::SaveWindowScreenshot(ScreenshotPath("tab-files-not-utf8")));

        tk::drive::SelectListItem(FileList, 0, true);
        tk::drive::CheckOption(OptionSha256);
        ServeEvents();
        Click(NextButton);
        Click(StartButton);
        const std::string path = c.folder + c.name;
        ASSERT_TRUE(WaitUntil([] { return tk::GetListItemText(TaskList, 0, 1) != "Queued" &&
                                          tk::GetListItemText(TaskList, 0, 1) != "?..."; }));
        EXPECT_EQ(ReadTaskRows(), (std::vector<TaskRow>{{path, Sha256FileDigest(path, nullptr)}}));
        EXPECT_EQ(tk::GetListItemText(TaskList, 0, 1).size(), 64u);
    }
}

// A folder that holds a mount whose look-ups and listings hang (a hung
// network share): opening it, and the mount itself, never holds the window.
// The tree and the list fill once the mount answers.
TEST_F(ChoosingFiles, AStalledMountNeverHoldsTheWindow)
{
    quorvil::test::StallMount mount({"readdir", "getattr"});
    if (!mount.mounted()) {
        GTEST_SKIP() << mount.reason();
    }
    const std::string holder = PathText(fs::path(mount.path()).parent_path()) + "/";
    const std::string stalled = mount.path() + "/";
    quorvil::test::LetGoLater watchdog(mount, 30);

    ASSERT_TRUE(tk::drive::SelectTreeFolder(FolderTree, holder));
    ServeEvents();
    // Opening the holder asks whether the mount holds folders; choosing the
    // mount lists it. Both hang in the mount.
    ASSERT_TRUE(tk::drive::SelectTreeFolder(FolderTree, stalled));
    ServeEvents();
    EXPECT_EQ(tk::GetControlText(FolderTree), stalled);

    // Meanwhile the window answers: tabs switch, typing gives digests.
    tk::SelectTab(MainPanel, TextTab);
    tk::drive::TypeText(TextInput, "abc");
    ServeEvents();
    EXPECT_EQ(tk::drive::SelectedTab(MainPanel), TextTab);
    EXPECT_EQ(tk::GetControlText(Sha256Field), DigestFieldText(Sha256MemoryDigest("abc", 3)));
    tk::SelectTab(MainPanel, FilesTab);
    ServeEventsFor(200);
    EXPECT_EQ(tk::CountListItems(FileList), 0);
    EXPECT_FALSE(watchdog.letGo()) << "the window was held until the mount was let go";

    mount.Release();
    EXPECT_TRUE(WaitUntil([] { return tk::CountListItems(FileList) == 2; }));
    std::vector<std::string> names = FileListNames();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), (std::set<std::string>{"small.txt", "stall.bin"}));
    // The mount's own folder shows in the tree once it answers.
    EXPECT_TRUE(tk::drive::SelectTreeFolder(FolderTree, stalled + "sub/"));
    ServeEvents();
    EXPECT_TRUE(WaitUntil([] { return tk::CountListItems(FileList) == 1; }));
    watchdog.Stop();
    // Nothing of the mount stays in use when it goes.
    tk::drive::SelectTreeFolder(FolderTree, "");
    ServeEvents();
}

// Opening the stalled folder's own item in the tree (the Right key, as a user
// opens it) asks for its subfolders, which hangs in the mount: the window
// still answers, and the subfolder shows once the mount answers.
TEST_F(ChoosingFiles, OpeningAStalledFolderInTheTreeNeverHoldsTheWindow)
{
    quorvil::test::StallMount mount({"readdir"});
    if (!mount.mounted()) {
        GTEST_SKIP() << mount.reason();
    }
    const std::string stalled = mount.path() + "/";
    quorvil::test::LetGoLater watchdog(mount, 30);

    tk::SelectTab(MainPanel, FilesTab);
    ASSERT_TRUE(tk::drive::SelectTreeFolder(FolderTree, stalled));
    ServeEvents();
    tk::GiveFocus(FolderTree);
    tk::drive::PressKey(tk::drive::Key::Right);
    ServeEvents();
    EXPECT_EQ(tk::GetControlText(FolderTree), stalled);

    tk::SelectTab(MainPanel, TextTab);
    tk::drive::TypeText(TextInput, "abc");
    ServeEventsFor(200);
    EXPECT_EQ(tk::GetControlText(Sha256Field), DigestFieldText(Sha256MemoryDigest("abc", 3)));
    EXPECT_FALSE(watchdog.letGo()) << "the window was held until the mount was let go";

    mount.Release();
    tk::SelectTab(MainPanel, FilesTab);
    EXPECT_TRUE(tk::drive::SelectTreeFolder(FolderTree, stalled + "sub/"));
    ServeEvents();
    EXPECT_TRUE(WaitUntil([] { return tk::CountListItems(FileList) == 1; }));
    watchdog.Stop();
    tk::drive::SelectTreeFolder(FolderTree, "");
    ServeEvents();
}
#endif
