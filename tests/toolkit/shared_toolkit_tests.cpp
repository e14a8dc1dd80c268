// Tests every toolkit backend passes alike, through the toolkit's interface
// and its driver only: the file list's relisting, the task list's rows, a
// drawing surface's pixels, and threads with their safe points and their
// requests to the controls. Each backend's program links these with its own
// tests, its own environment (the toolkit started, the main window open) and
// its own main.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/toolkit.h"
#include "platform/toolkit_driver.h"
#include "tests/toolkit/toolkit_test_support.h"

namespace {

using namespace toolkit_test;

// ---- the file list -----------------------------------------------------------------------------

// A change in the folder lists it afresh; the files that are still there
// stay selected.
TEST(FileList, ListsAfreshWhenTheFolderChangesKeepingTheSelection) {
    const int list = NewControl();
    tk::CreateFileList(list, 245, 10, 246, 280);
    TempFolder folder;
    WriteFile(folder.path / "one", "1");
    WriteFile(folder.path / "two", "2");
    tk::SetFileListFolder(list, folder.Text());
    ASSERT_TRUE(ServeUntil([&] { return tk::CountListItems(list) == 2; }));
    TakeEvents();

    struct Change {
        const char* what;
        std::function<void()> make;
        std::vector<std::string> names;
    } changes[] = {
        {"a file created", [&] { WriteFile(folder.path / "Three", "3"); }, {"one", "Three", "two"}},
        {"a file renamed", [&] { fs::rename(folder.path / "one", folder.path / "zero"); }, {"Three", "two", "zero"}},
        {"a file deleted", [&] { fs::remove(folder.path / "Three"); }, {"two", "zero"}},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        tk::drive::SelectListItem(list, ItemNamed(list, "two"), true);
        change.make();
        ASSERT_TRUE(ServeUntil([&] { return Names(list) == change.names; }));
        EXPECT_TRUE(tk::IsListItemSelected(list, ItemNamed(list, "two")));
        for (const std::string& name : change.names)
            if (name != "two") {
                EXPECT_FALSE(tk::IsListItemSelected(list, ItemNamed(list, name))) << name;
            }
    }
    // A file written to: its row shows the new size, still selected.
    std::ofstream(folder.path / "two", std::ios::app) << std::string(3000, 'x');
    ASSERT_TRUE(ServeUntil([&] { return tk::GetListItemText(list, ItemNamed(list, "two"), 1) == "3 KB"; }));
    EXPECT_TRUE(tk::IsListItemSelected(list, ItemNamed(list, "two")));

    // A folder no longer shown is no longer watched.
    tk::SetFileListFolder(list, "");
    WriteFile(folder.path / "four", "4");
    TakeEvents();
    EXPECT_EQ(tk::CountListItems(list), 0);
}

// ---- the task list ------------------------------------------------------------------------------

TEST(TaskList, RowsCellsAndCheckBoxes) {
    const int list = MakeTaskList(3);
    EXPECT_EQ(tk::drive::GetListColumnTitle(list, 1), "Results");
    EXPECT_EQ(tk::drive::GetListColumnWidth(list, 0), 240);
    EXPECT_EQ(tk::CountListItems(list), 3);
    EXPECT_EQ(tk::GetListItemText(list, 2, 0), "data-file2");
    EXPECT_EQ(tk::GetListItemText(list, 2, 1), "Queued");
    EXPECT_EQ(tk::GetListItemText(list, 3, 0), "");

    tk::SetListItemText(list, 7, 1, "nowhere");  // a missing row: nothing happens
    EXPECT_EQ(tk::CountListItems(list), 3);

    EXPECT_TRUE(tk::SetListItemTextIf(list, 1, 1, "?...", 0, "data-file1"));
    EXPECT_FALSE(tk::SetListItemTextIf(list, 2, 1, "?...", 0, "data-file1"));
    EXPECT_FALSE(tk::SetListItemTextIf(list, 5, 1, "?...", 0, ""));
    EXPECT_EQ(tk::GetListItemText(list, 1, 1), "?...");
    EXPECT_EQ(tk::GetListItemText(list, 2, 1), "Queued");

    // A long cell is read whole.
    const std::string digest(128, 'f');
    tk::SetListItemText(list, 0, 1, digest + digest + digest);
    EXPECT_EQ(tk::GetListItemText(list, 0, 1), digest + digest + digest);

    EXPECT_FALSE(tk::drive::IsListItemChecked(list, 0));
    tk::SetListItemChecked(list, 0, true);
    EXPECT_TRUE(tk::drive::IsListItemChecked(list, 0));

    tk::drive::SelectListItem(list, 1, true);
    tk::drive::SelectListItem(list, 2, true);  // one row at a time
    EXPECT_FALSE(tk::IsListItemSelected(list, 1));
    EXPECT_TRUE(tk::IsListItemSelected(list, 2));
    tk::ClearListItemSelection(list, 2);
    EXPECT_FALSE(tk::IsListItemSelected(list, 2));

    tk::ClearListItems(list);
    EXPECT_EQ(tk::CountListItems(list), 0);
}

// A cell gives back the bytes it was given, whatever they are (a path on
// Linux may hold line breaks and bytes that are not UTF-8), and shows them on
// one line with what would not show made visible.
TEST(TaskList, CellsKeepTheirBytesAndShowControlCharactersVisibly) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"plain \xC3\xBC \xE6\x96\x87.txt", "plain \xC3\xBC \xE6\x96\x87.txt"},
        {"a\rb\x0B" "c", "a\\rb\\x0bc"},
        {"t\tu\x01\x1F\x7F", "t\\tu\\x01\\x1f\\x7f"},
        {std::string("nul\0", 4), "nul\\x00"},
        {"rlo\xE2\x80\xAE" "exe.txt", "rlo\\u202eexe.txt"},
        {"nel\xC2\x85 ls\xE2\x80\xA8", "nel\\u0085 ls\\u2028"},
        {"latin \xE9 \xFF \xC0\xAF \xED\xA0\x80 \xE2\x82",
         "latin \xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD "
         "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    const int list = MakeTaskList(0);
    for (const Case& c : cases) {
        tk::AppendListItem(list, c.text + "\nQueued");  // no line feed in the texts: one row of two cells
    }
    tk::AppendListItem(list, "\nQueued");
    tk::SetListItemText(list, int(std::size(cases)), 0, "line\nfeed");
    ASSERT_EQ(tk::CountListItems(list), int(std::size(cases)) + 1);
    for (int row = 0; row < int(std::size(cases)); ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(tk::GetListItemText(list, row, 0), cases[row].text);
        EXPECT_EQ(tk::drive::ShownListItemText(list, row, 0), cases[row].shown);
        EXPECT_EQ(tk::drive::ShownListItemText(list, row, 1), "Queued");
    }
    EXPECT_EQ(tk::GetListItemText(list, int(std::size(cases)), 0), "line\nfeed");
    EXPECT_EQ(tk::drive::ShownListItemText(list, int(std::size(cases)), 0), "line\\nfeed");

    // The worker's conditional write compares the bytes, not what is shown.
    EXPECT_TRUE(tk::SetListItemTextIf(list, 6, 1, "?...", 0, cases[6].text));
    EXPECT_FALSE(tk::SetListItemTextIf(list, 6, 1, "wrong", 0, cases[6].shown));
    EXPECT_TRUE(tk::SetListItemTextIf(list, int(std::size(cases)), 1, "done", 0, "line\nfeed"));
    EXPECT_EQ(tk::GetListItemText(list, 6, 1), "?...");
    EXPECT_EQ(tk::GetListItemText(list, int(std::size(cases)), 1), "done");

    tk::ClearListItems(list);
    tk::AppendListItem(list, "fresh\nQueued");  // nothing of the rows before is left behind
    EXPECT_EQ(tk::GetListItemText(list, 0, 0), "fresh");
    EXPECT_EQ(tk::drive::ShownListItemText(list, 0, 0), "fresh");
}

// The rows replaced in one step by their cells, row after row: what the rows
// before had (checks, marks, tips, the selection) goes with them, a text may
// hold a line feed, and a short last row is filled with empty texts.
TEST(TaskList, ReplacingTheRowsPutsTheirCellsInAtOnce) {
    const int list = MakeTaskList(3);
    tk::SetListItemChecked(list, 1, true);
    tk::SetListItemMark(list, 1, tk::RowMark::Mismatch);
    tk::SetListItemTip(list, 1, 1, "old tip");
    tk::drive::SelectListItem(list, 1, true);
    ASSERT_TRUE(tk::IsListItemSelected(list, 1));

    tk::ReplaceListItems(list, {"first", "Queued", "line\nfeed", "Queued", "short"});
    ASSERT_EQ(tk::CountListItems(list), 3);
    EXPECT_EQ(tk::GetListItemText(list, 0, 0), "first");
    EXPECT_EQ(tk::GetListItemText(list, 0, 1), "Queued");
    EXPECT_EQ(tk::GetListItemText(list, 1, 0), "line\nfeed");
    EXPECT_EQ(tk::drive::ShownListItemText(list, 1, 0), "line\\nfeed");
    EXPECT_EQ(tk::GetListItemText(list, 2, 0), "short");
    EXPECT_EQ(tk::GetListItemText(list, 2, 1), "");
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_FALSE(tk::drive::IsListItemChecked(list, row));
        EXPECT_EQ(tk::drive::ListItemMark(list, row), tk::RowMark::None);
        EXPECT_EQ(tk::drive::ListItemTip(list, row, 1), "");
        EXPECT_FALSE(tk::IsListItemSelected(list, row));
    }

    // The rows go on as any others.
    EXPECT_TRUE(tk::SetListItemTextIf(list, 1, 1, "done", 0, "line\nfeed"));
    EXPECT_EQ(tk::GetListItemText(list, 1, 1), "done");
    tk::AppendListItem(list, "appended\nQueued");
    tk::RemoveListItem(list, 0);
    ASSERT_EQ(tk::CountListItems(list), 3);
    EXPECT_EQ(tk::GetListItemText(list, 0, 0), "line\nfeed");
    EXPECT_EQ(tk::GetListItemText(list, 2, 0), "appended");

    tk::ReplaceListItems(list, {});
    EXPECT_EQ(tk::CountListItems(list), 0);
    EXPECT_EQ(tk::GetListItemText(list, 0, 0), "");
}

// A hundred thousand rows: counted, read, marked, checked, selected and
// scrolled to at the end, read by another thread, and one taken out.
std::atomic<bool> lastRowRead{false};

int ReadTheLastRow(int) {
    const int list = workerList.load();
    const int last = tk::CountListItems(list) - 1;
    lastRowRead = tk::GetListItemText(list, last, 0) == "file-" + std::to_string(last);
    return 0;
}

TEST(TaskList, AHundredThousandRows) {
    constexpr int Rows = 100000;
    const int list = MakeTaskList(0);
    std::vector<std::string> cells;
    cells.reserve(2 * Rows);
    for (int row = 0; row < Rows; ++row) {
        cells.push_back("file-" + std::to_string(row));
        cells.push_back("Queued");
    }
    tk::ReplaceListItems(list, std::move(cells));
    ASSERT_EQ(tk::CountListItems(list), Rows);
    const int last = Rows - 1;
    EXPECT_EQ(tk::GetListItemText(list, last, 0), "file-99999");
    EXPECT_EQ(tk::drive::ShownListItemText(list, last, 1), "Queued");

    tk::SetListItemResultIf(list, last, 1, "digest", "the whole digest", true, tk::RowMark::Match, 0, "file-99999");
    tk::SetListItemChecked(list, last, true);
    EXPECT_EQ(tk::GetListItemText(list, last, 1), "digest");
    EXPECT_EQ(tk::drive::ListItemMark(list, last), tk::RowMark::Match);
    EXPECT_EQ(tk::drive::ListItemTip(list, last, 1), "the whole digest");
    EXPECT_TRUE(tk::drive::IsListItemChecked(list, last));
    EXPECT_EQ(tk::drive::ListItemMark(list, last - 1), tk::RowMark::None);

    tk::drive::SelectListItem(list, last, true);
    EXPECT_TRUE(tk::IsListItemSelected(list, last));
    tk::ScrollList(list, 0, 100 * Rows);
    EXPECT_GT(tk::drive::FirstVisibleListItem(list), Rows - 30);

    workerList = list;
    lastRowRead = false;
    const int reader = tk::StartThread(ReadTheLastRow, 0);
    ASSERT_GT(reader, 0);
    tk::WaitForThreadEnd(reader);
    EXPECT_TRUE(lastRowRead.load());

    tk::RemoveListItem(list, 0);
    ASSERT_EQ(tk::CountListItems(list), Rows - 1);
    EXPECT_EQ(tk::GetListItemText(list, 0, 0), "file-1");
    EXPECT_EQ(tk::drive::ListItemMark(list, last - 1), tk::RowMark::Match);
    EXPECT_TRUE(tk::IsListItemSelected(list, last - 1));
    tk::ClearListItems(list);
    EXPECT_EQ(tk::CountListItems(list), 0);
}

// ---- drawing surfaces ---------------------------------------------------------------------------

TEST(Drawing, SurfaceStartsWhiteAndKeepsWhatIsFilled) {
    const int surface = NewControl();
    tk::CreateDrawingSurface(surface, 300, 250, 200, 80);
    EXPECT_EQ(tk::SurfaceWidth(surface), 200);
    EXPECT_EQ(tk::SurfaceHeight(surface), 80);
    EXPECT_EQ(tk::drive::SurfacePixel(surface, 199, 79), 0xFFFFFFu);
    tk::Drawing* drawing = tk::BeginDrawing(surface);
    ASSERT_NE(drawing, nullptr);
    EXPECT_EQ(tk::ReadDrawingPixel(drawing, 1, 1), 0xFFFFFFu);
    tk::FillDrawingRect(drawing, 190, 70, 50, 50, 0x123456);  // partly outside: clipped
    EXPECT_EQ(tk::ReadDrawingPixel(drawing, 199, 79), 0x123456u);
    EXPECT_EQ(tk::ReadDrawingPixel(drawing, 189, 79), 0xFFFFFFu);
    tk::EndDrawing(drawing);
    EXPECT_EQ(tk::drive::SurfacePixel(surface, 195, 75), 0x123456u);
    EXPECT_EQ(tk::BeginDrawing(NewControl()), nullptr);  // not a surface
}

// ---- a rich-text field's context menu and mark, the clipboard ------------------------------------

TEST(ContextMenu, AnEntrysShortcutIsWhatFollowsItsTab) {
    const struct {
        const char* entry;
        bool valid, shift;
        char letter;
    } cases[] = {
        {"Copy\tCtrl+C", true, false, 'C'},
        {"Compare\tCtrl+Shift+V", true, true, 'V'},
        {"Plain", false, false, 0},
        {"", false, false, 0},
        {"Other\tAlt+C", false, false, 0},
        {"Lower\tCtrl+c", false, false, 0},
        {"Two\tCtrl+CC", false, false, 0},
        {"Key\tF5", false, false, 0},
    };
    for (const auto& c : cases) {
        const tk::Shortcut shortcut = tk::ShortcutOf(c.entry);
        EXPECT_EQ(shortcut.valid, c.valid) << c.entry;
        if (!c.valid) continue;
        EXPECT_EQ(shortcut.shift, c.shift) << c.entry;
        EXPECT_EQ(shortcut.letter, c.letter) << c.entry;
    }
}

// A field with a menu is a Tab stop; in it, each entry's shortcut chooses
// that entry (and Ctrl+C copies nothing of the field's own), and the menu
// key and Shift+F10 open the menu.
TEST(ContextMenu, AFieldsShortcutsChooseTheirEntriesAndKeysOpenIt) {
    const int field = NewControl();
    tk::CreateRichTextField(field, 10, 150, 300, 46);
    tk::InsertRichTextLine(field, 0, "field text");
    tk::SetContextMenu(field, {"First\tCtrl+C", "Second\tCtrl+Shift+C", "", "Third"});
    EXPECT_EQ(tk::drive::ListMenuEntries(field).size(), 4u);
    tk::GiveFocus(field);
    ASSERT_TRUE(ServeUntil([&] { return tk::drive::FocusedControl() == field; }));
    TakeEvents();
    tk::PutClipboardText("kept");
    const struct {
        char letter;
        bool shift;
        int entry;  // -1: none
    } keys[] = {{'C', false, 0}, {'C', true, 1}, {'X', false, -1}, {'V', true, -1}};
    for (const auto& key : keys) {
        tk::drive::PressControlKey(key.letter, key.shift);
        std::vector<tk::Event> events = TakeEvents();
        std::vector<int> chosen;
        for (const tk::Event& event : events) {
            if (event.kind == tk::EventKind::MenuCommand && event.control == field) chosen.push_back(event.detail);
        }
        EXPECT_EQ(chosen, key.entry < 0 ? std::vector<int>{} : std::vector<int>{key.entry}) << key.letter;
    }
    EXPECT_EQ(tk::GetClipboardText(), "kept");
    EXPECT_TRUE(tk::drive::OpensMenuFromKeyboard(true));
    EXPECT_TRUE(tk::drive::OpensMenuFromKeyboard(false));
    TakeEvents();
    tk::drive::ChooseFieldMenuEntry(field, 3);
    std::vector<tk::Event> events = TakeEvents();
    ASSERT_EQ(CountEvents(events, tk::EventKind::MenuCommand, field), 1);
}

TEST(ContextMenu, AFieldsMarkIsItsTooltipAndAccessibleDescription) {
    const int field = NewControl();
    tk::CreateRichTextField(field, 10, 210, 300, 36);
    EXPECT_EQ(tk::drive::FieldMark(field), tk::RowMark::None);
    const struct {
        tk::RowMark mark;
        const char* said;
    } steps[] = {{tk::RowMark::Match, "Equals"},
                 {tk::RowMark::Mismatch, "Differs"},
                 {tk::RowMark::Mismatch, "Differs from another"},
                 {tk::RowMark::Missing, "None here"},
                 {tk::RowMark::None, ""}};
    for (const auto& step : steps) {
        tk::SetFieldMark(field, step.mark, step.said);
        EXPECT_EQ(tk::drive::FieldMark(field), step.mark) << step.said;
        EXPECT_EQ(tk::drive::ControlTip(field), step.said);
        EXPECT_EQ(tk::drive::ReadAccessible(field).description, step.said);
    }
}

// ---- notices and the keys of tab pages -----------------------------------------------------------

// A notice shows without taking the focus, is an alert named by its text
// (described as a warning with the warning look), takes new text while
// shown, and hides again.
TEST(Notice, ShowsWithoutTheFocusAsAnAlertNamedByItsText) {
    const int input = NewControl();
    tk::CreateTextInput(input, 10, 10, 200, 20);
    const int notice = NewControl();
    tk::CreateNotice(notice, 10, 300, 400, 60);
    EXPECT_FALSE(tk::drive::IsControlShown(notice));
    tk::GiveFocus(input);
    ASSERT_TRUE(ServeUntil([&] { return tk::drive::FocusedControl() == input; }));
    const struct {
        const char* text;
        bool warning;
    } steps[] = {{"3 files matched, 1 did not match.", true}, {"Saved 4 digests.", false}};
    for (const auto& step : steps) {
        tk::ShowNotice(notice, step.text, step.warning);
        TakeEvents();
        EXPECT_TRUE(tk::drive::IsControlShown(notice)) << step.text;
        EXPECT_EQ(tk::GetControlText(notice), step.text);
        const tk::drive::AccessibleFacts facts = tk::drive::ReadAccessible(notice);
        EXPECT_EQ(facts.role, "alert");
        EXPECT_EQ(facts.name, step.text);
        EXPECT_EQ(facts.description, step.warning ? "Warning" : "");
        EXPECT_FALSE(facts.focusable);
        EXPECT_EQ(tk::drive::FocusedControl(), input);
        const tk::drive::Geometry place = tk::drive::ControlGeometry(notice);
        EXPECT_EQ(place.y, 300);
        EXPECT_EQ(place.height, 60);
    }
    tk::HideNotice(notice);
    EXPECT_FALSE(tk::drive::IsControlShown(notice));
}

TEST(PageKeys, AKeyIsCtrlWithALetterDeleteOrAFunctionKey) {
    const struct {
        const char* key;
        bool valid;
        char letter;
        bool shift, del;
        int function;
    } cases[] = {
        {"Ctrl+O", true, 'O', false, false, 0},  {"Ctrl+Shift+V", true, 'V', true, false, 0},
        {"Delete", true, 0, false, true, 0},     {"F5", true, 0, false, false, 5},
        {"F12", true, 0, false, false, 12},      {"F13", false, 0, false, false, 0},
        {"F0", false, 0, false, false, 0},       {"F05", false, 0, false, false, 0},
        {"Shift+Delete", false, 0, false, false, 0}, {"O", false, 0, false, false, 0},
    };
    for (const auto& c : cases) {
        const tk::PageKey key = tk::PageKeyOf(c.key);
        EXPECT_EQ(key.valid, c.valid) << c.key;
        if (!c.valid) continue;
        EXPECT_EQ(key.withCtrl.letter, c.letter) << c.key;
        EXPECT_EQ(key.withCtrl.shift, c.shift) << c.key;
        EXPECT_EQ(key.del, c.del) << c.key;
        EXPECT_EQ(key.function, c.function) << c.key;
    }
}

// The keys of a page work wherever the focus is on that page, before the
// focused control takes them, and nowhere else.
TEST(PageKeys, APagesKeysWorkOnItsControlsOnly) {
    const int panel = NewControl();
    tk::CreateTabPanel(panel, 20, 120, 500, 400);
    tk::AddTab(panel, "First");
    const int input = NewControl();
    tk::CreateTextInput(input, 10, 10, 200, 20);
    tk::AddTab(panel, "Second");
    const int list = NewControl();
    tk::CreateTaskList(list, 0, 0, 300, 100);
    tk::AddListColumn(list, "Files", 150);
    const int button = NewControl();
    tk::CreatePushButton(button, 10, 200, 100, 20, "Button");
    tk::UseWindowAsParent();
    const int told = NewControl();
    tk::SetPageShortcuts(panel, 1, told, {"Ctrl+O", "Delete", "F5"});
    tk::SelectTab(panel, 1);
    const auto pressed = [&](const std::function<void()>& press) {
        TakeEvents();
        press();
        std::vector<int> details;
        for (const tk::Event& event : TakeEvents()) {
            if (event.kind == tk::EventKind::ShortcutKey && event.control == told) details.push_back(event.detail);
        }
        return details;
    };
    for (int focused : {list, button}) {
        tk::GiveFocus(focused);
        ASSERT_TRUE(ServeUntil([&] { return tk::drive::FocusedControl() == focused; }));
        EXPECT_EQ(pressed([] { tk::drive::PressControlKey('O', false); }), std::vector<int>{0}) << focused;
        EXPECT_EQ(pressed([] { tk::drive::PressKey(tk::drive::Key::Delete); }), std::vector<int>{1}) << focused;
        EXPECT_EQ(pressed([] { tk::drive::PressKey(tk::drive::Key::F5); }), std::vector<int>{2}) << focused;
        EXPECT_EQ(pressed([] { tk::drive::PressControlKey('O', true); }), std::vector<int>{}) << focused;
    }
    tk::SelectTab(panel, 0);
    tk::GiveFocus(input);
    ASSERT_TRUE(ServeUntil([&] { return tk::drive::FocusedControl() == input; }));
    EXPECT_EQ(pressed([] { tk::drive::PressKey(tk::drive::Key::Delete); }), std::vector<int>{});
    EXPECT_EQ(pressed([] { tk::drive::PressControlKey('O', false); }), std::vector<int>{});
}

TEST(Clipboard, TextPutIsTextGotBack) {
    for (const std::string& text : {std::string("one line"), std::string("two\r\nlines\r\n"),
                                   std::string("\xC3\xA9t\xC3\xA9 \xE2\x9C\x94"), std::string("")}) {
        EXPECT_TRUE(tk::PutClipboardText(text));
        EXPECT_EQ(tk::GetClipboardText(), text);
    }
}

// ---- threads ---------------------------------------------------------------------------------------

std::atomic<int> steps{0};

int CountSteps(int) {
    for (;;) {
        steps.fetch_add(1);
        tk::ThreadSafePoint();
    }
}

TEST(Threads, SuspendHoldsAtTheSafePointResumeGoesOnStopEnds) {
    steps = 0;
    const int thread = tk::StartThread(CountSteps, 0);
    ASSERT_GT(thread, 0);
    ASSERT_TRUE(ServeUntil([] { return steps.load() > 10; }));

    tk::SuspendThread(thread);
    ASSERT_TRUE(ServeUntil([] {
        const int before = steps.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return steps.load() == before;
    }));
    const int held = steps.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(steps.load(), held);
    EXPECT_TRUE(tk::IsThreadAlive(thread));  // a suspended thread is alive

    tk::ResumeThread(thread);
    ASSERT_TRUE(ServeUntil([&] { return steps.load() > held + 10; }));

    // Stopping a suspended thread ends it too.
    tk::SuspendThread(thread);
    tk::StopThread(thread);
    tk::WaitForThreadEnd(thread);
    EXPECT_FALSE(tk::IsThreadAlive(thread));
    tk::ResumeThread(thread);  // no effect on one that is not alive
    tk::ThreadSafePoint();     // nothing on a thread that was not started by StartThread
}

int FailWithAnException(int) { throw std::runtime_error("the routine failed"); }
int ReturnAtOnce(int argument) { return argument; }

TEST(Threads, ARoutineThatThrowsOrReturnsEndsItsThreadOnly) {
    for (tk::ThreadRoutine routine : {FailWithAnException, ReturnAtOnce}) {
        const int thread = tk::StartThread(routine, 7);
        ASSERT_GT(thread, 0);
        tk::WaitForThreadEnd(thread);
        EXPECT_FALSE(tk::IsThreadAlive(thread));
    }
    EXPECT_EQ(tk::StartThread(nullptr, 0), 0);
}

// The user-interface thread only waits while the worker works the task list
// and the clipboard through requests.
TEST(Threads, TheWorkersControlOperationsAreServedWhileTheUiThreadWaitsForItsEnd) {
    workerList = MakeTaskList(0);
    const int thread = tk::StartThread(WorkTheList, 50);
    ASSERT_GT(thread, 0);
    tk::WaitForThreadEnd(thread);  // would never return if the requests were not served
    EXPECT_FALSE(tk::IsThreadAlive(thread));
    ASSERT_EQ(tk::CountListItems(workerList), 50);
    for (int row = 0; row < 50; ++row) {
        EXPECT_EQ(tk::GetListItemText(workerList, row, 1), "done worker-" + std::to_string(row));
        EXPECT_TRUE(tk::drive::IsListItemChecked(workerList, row));
    }
    EXPECT_GT(tk::drive::FirstVisibleListItem(workerList), 0);
    EXPECT_EQ(tk::drive::ReadClipboardText(), "from the worker \xC3\xA9");
}

TEST(Threads, TheUiThreadServesTheWorkerFromItsEventWaitToo) {
    workerList = MakeTaskList(0);
    const int thread = tk::StartThread(WorkTheList, 20);
    ASSERT_TRUE(ServeUntil([&] { return !tk::IsThreadAlive(thread); }));
    EXPECT_EQ(tk::CountListItems(workerList), 20);
    tk::WaitForThreadEnd(thread);
}

// A worker's finished rows: text, tip and mark together, only into a row that
// still holds the path; what the same thread writes afterwards comes after.
int WriteResults(int) {
    const int list = workerList.load();
    tk::SetListItemResultIf(list, 0, 1, "aa", "tip aa", true, tk::RowMark::Match, 0, "data-file0");
    tk::SetListItemResultIf(list, 1, 1, "bb", "tip bb", true, tk::RowMark::Mismatch, 0, "another file");
    tk::SetListItemResultIf(list, 2, 1, "cc", "tip cc", false, tk::RowMark::Missing, 0, "data-file2");
    tk::SetListItemResultIf(list, 9, 1, "dd", "tip dd", true, tk::RowMark::Match, 0, "");
    tk::SetListItemText(list, 2, 1, "later");
    return 0;
}

TEST(Threads, AResultGoesWithItsTipAndMarkOnlyIntoARowThatStillHoldsItsPath) {
    workerList = MakeTaskList(3);
    const int thread = tk::StartThread(WriteResults, 0);
    ASSERT_GT(thread, 0);
    tk::WaitForThreadEnd(thread);
    ASSERT_EQ(tk::CountListItems(workerList), 3);
    EXPECT_EQ(tk::GetListItemText(workerList, 0, 1), "aa");
    EXPECT_EQ(tk::drive::ListItemTip(workerList, 0, 1), "tip aa");
    EXPECT_EQ(tk::drive::ListItemMark(workerList, 0), tk::RowMark::Match);
    EXPECT_EQ(tk::GetListItemText(workerList, 1, 1), "Queued");
    EXPECT_EQ(tk::drive::ListItemTip(workerList, 1, 1), "");
    EXPECT_EQ(tk::drive::ListItemMark(workerList, 1), tk::RowMark::None);
    EXPECT_EQ(tk::GetListItemText(workerList, 2, 1), "later");
    EXPECT_EQ(tk::drive::ListItemTip(workerList, 2, 1), "tip cc");
    EXPECT_EQ(tk::drive::ListItemMark(workerList, 2), tk::RowMark::None);
}

// Another thread reads the task list's first column and the options as they
// are when it asks: after the user-interface thread's changes, and after its
// own writes, also those it sent without waiting. Once stopped, it reads
// nothing.
std::atomic<int> readerStep{0}, readerOptions[2];
std::vector<std::string> readerSaw;  // the thread's, until it ends
std::atomic<bool> readerRefused{false};

std::string RowsAndOptions() {
    std::string seen;
    for (int row = 0; row < 4; ++row) seen += tk::GetListItemText(workerList.load(), row, 0) + "|";
    for (const std::atomic<int>& option : readerOptions) seen += tk::IsChecked(option.load()) ? "x" : "o";
    return seen;
}

void AwaitStep(int step) {
    while (readerStep.load() != step) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int ReadRowsAndOptions(int) {
    readerSaw.push_back(RowsAndOptions());
    readerStep = 1;
    AwaitStep(2);
    readerSaw.push_back(RowsAndOptions());
    tk::SetListItemText(workerList.load(), 1, 0, "written here");  // not waited for
    readerSaw.push_back(RowsAndOptions());
    readerStep = 3;
    AwaitStep(4);
    try {
        readerSaw.push_back(RowsAndOptions());
    } catch (const tk::ThreadStopped&) {
        readerRefused = true;
        throw;
    }
    return 0;
}

TEST(Threads, AnotherThreadReadsTheFirstColumnAndTheOptionsAsTheyAreNow) {
    workerList = MakeTaskList(3);
    for (int i = 0; i < 2; ++i) {
        readerOptions[i] = NewControl();
        tk::CreateOptionButton(readerOptions[i].load(), 10 + 70 * i, 250, 60, 20, "SHA" + std::to_string(i));
    }
    tk::SetChecked(readerOptions[0].load(), true);
    readerStep = 0;
    readerSaw.clear();
    readerRefused = false;
    const int thread = tk::StartThread(ReadRowsAndOptions, 0);
    ASSERT_GT(thread, 0);
    ASSERT_TRUE(ServeUntil([] { return readerStep.load() == 1; }));

    const int list = workerList.load();
    tk::ClearListItems(list);
    tk::AppendListItem(list, "new-first\nQueued");
    tk::AppendListItem(list, "new-second\nQueued");
    tk::SetListItemText(list, 0, 0, "renamed");
    tk::drive::CheckOption(readerOptions[1].load());
    readerStep = 2;
    ASSERT_TRUE(ServeUntil([] { return readerStep.load() == 3; }));
    tk::StopThread(thread);
    readerStep = 4;
    tk::WaitForThreadEnd(thread);

    const std::vector<std::string> expected = {
        "data-file0|data-file1|data-file2||xo",
        "renamed|new-second|||ox",
        "renamed|written here|||ox",
    };
    EXPECT_EQ(readerSaw, expected);
    EXPECT_TRUE(readerRefused);
    EXPECT_EQ(tk::GetListItemText(list, 1, 0), "written here");
}

std::atomic<int> ringSurface{0};
std::atomic<bool> drawingOpen{false};

// Stopped while it holds a drawing open: the surface must not stay locked.
int StopInsideADrawing(int) {
    tk::Drawing* drawing = tk::BeginDrawing(ringSurface.load());
    tk::FillDrawingRect(drawing, 0, 0, 10, 10, 0x000000);
    drawingOpen = true;
    for (;;) tk::ThreadSafePoint();
}

TEST(Threads, AThreadStoppedWithADrawingOpenLeavesTheSurfaceUsable) {
    ringSurface = NewControl();
    tk::CreateDrawingSurface(ringSurface.load(), 300, 250, 200, 80);
    drawingOpen = false;
    const int thread = tk::StartThread(StopInsideADrawing, 0);
    ASSERT_TRUE(ServeUntil([] { return drawingOpen.load(); }));
    tk::StopThread(thread);
    tk::WaitForThreadEnd(thread);
    tk::Drawing* drawing = tk::BeginDrawing(ringSurface.load());  // would wait for ever if still locked
    ASSERT_NE(drawing, nullptr);
    EXPECT_EQ(tk::ReadDrawingPixel(drawing, 5, 5), 0x000000u);
    tk::EndDrawing(drawing);
}

// A thread in the middle of a drawing (a long GDI+ call, say: no safe point)
// until the test lets it go, or for at most 20 s.
std::atomic<bool> drawingHeld{false}, drawingLetGo{false}, drawingGaveUp{false};

int HoldADrawingOpen(int) {
    tk::Drawing* drawing = tk::BeginDrawing(ringSurface.load());
    tk::FillDrawingRect(drawing, 0, 0, 10, 10, 0x000000);
    drawingHeld = true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!drawingLetGo) {
        if (std::chrono::steady_clock::now() > end) {
            drawingGaveUp = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    tk::EndDrawing(drawing);
    return 0;
}

// Painting the window while another thread has the surface open shows what
// was there before and never waits for that drawing; its end shows the rest.
TEST(Drawing, APaintNeverWaitsForADrawingAnotherThreadHasOpen) {
    ringSurface = NewControl();
    tk::CreateDrawingSurface(ringSurface.load(), 300, 250, 200, 80);
    drawingHeld = drawingLetGo = drawingGaveUp = false;
    const int thread = tk::StartThread(HoldADrawingOpen, 0);
    ASSERT_TRUE(ServeUntil([] { return drawingHeld.load(); }));
    TempFolder folder;
    EXPECT_TRUE(tk::drive::SaveWindowScreenshot(Utf8Path(folder.path / "while-drawing.png")));  // paints every control
    drawingLetGo = true;
    tk::WaitForThreadEnd(thread);
    EXPECT_FALSE(drawingGaveUp.load()) << "the paint waited for the other thread's drawing";
    EXPECT_EQ(tk::drive::SurfacePixel(ringSurface.load(), 5, 5), 0x000000u);
}

// A thread held outside the toolkit, as in a read of a hung network share,
// until the test lets it go; then it does what the hashing worker does next.
std::atomic<int> heldLabel{0};
std::atomic<bool> holding{false}, letGo{false}, drewAfterStop{false}, refusedAfterStop{false};

int HoldThenTouchTheControls(int) {
    holding = true;
    while (!letGo) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    tk::Drawing* drawing = tk::BeginDrawing(ringSurface.load());
    drewAfterStop = drawing != nullptr;
    tk::EndDrawing(drawing);
    try {
        tk::SetControlText(heldLabel.load(), "written after the stop");
    } catch (const tk::ThreadStopped&) {
        refusedAfterStop = true;
        throw;
    }
    return 0;
}

// A thread whose request waits while the user-interface thread is busy.
int AskOnce(int) {
    holding = true;
    try {
        tk::SetControlText(heldLabel.load(), "asked before the stop");
    } catch (const tk::ThreadStopped&) {
        refusedAfterStop = true;
        throw;
    }
    return 0;
}

TEST(Threads, AStoppedThreadCountsAsEndedAtOnceAndReachesNoControlAfterwards) {
    heldLabel = NewControl();
    tk::CreateLabel(heldLabel.load(), 10, 400, 200, 20, "before", tk::Align::Left);
    ringSurface = NewControl();
    tk::CreateDrawingSurface(ringSurface.load(), 300, 250, 200, 80);

    struct Case {
        const char* what;
        tk::ThreadRoutine routine;
    } cases[] = {
        {"held outside the toolkit, then drawing and writing", HoldThenTouchTheControls},
        {"its request already waiting when it is stopped", AskOnce},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        holding = letGo = drewAfterStop = refusedAfterStop = false;
        const int thread = tk::StartThread(c.routine, 0);
        ASSERT_GT(thread, 0);
        // Not served meanwhile: AskOnce's request waits, if it got that far.
        while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

        tk::StopThread(thread);
        EXPECT_FALSE(tk::IsThreadAlive(thread));  // for the program it is gone
        if (c.routine == HoldThenTouchTheControls) {
            EXPECT_FALSE(tk::WaitForThreadEnd(thread, 20));  // the wait has a bound
            // The user-interface thread draws after the stop; nothing of the
            // stopped thread may come over it.
            tk::Drawing* drawing = tk::BeginDrawing(ringSurface.load());
            ASSERT_NE(drawing, nullptr);
            tk::FillDrawingRect(drawing, 0, 0, 200, 80, 0xFFFFFF);
            tk::EndDrawing(drawing);
            letGo = true;
        }
        ASSERT_TRUE(ServeUntil([&] { return tk::WaitForThreadEnd(thread, 0); }));
        EXPECT_EQ(tk::GetControlText(heldLabel.load()), "before");
        EXPECT_TRUE(refusedAfterStop.load());
        EXPECT_FALSE(drewAfterStop.load());
    }
}

}  // namespace
