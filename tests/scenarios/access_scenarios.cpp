// The program without a mouse or eyes: what assistive tools (screen readers,
// automation tools) are told of each control through the platform's
// accessibility interface, text they set, and the keyboard alone.
#include <string>

#include "digest/sha256_digests.h"
#include "digest/sha512_digests.h"
#include "ui/progress_ring.h"
#include "tests/scenarios/scenario_support.h"

namespace {

// Each test starts from whatever ResetProgram sets up, so the focus, tab and text a test relies on
// do not depend on the tests run before it.
class Access : public testing::Test {
protected:
    void SetUp() override { ResetProgram(); }
};

// One expected answer from the accessibility interface: which control is asked, and the name and
// role it must report.
struct Told {
    int control;  // -1: the main window
    const char* name;
    const char* role;
};

// Every row is checked by EveryControlTellsItsNameAndRole, so a control needs a row here for its
// name and role to be checked. The text input is expected to report its prompt label's text as its
// name.
const Told EveryControl[] = {
    {-1, "Quorvil version 1.0", "frame"},
    {LogoImage, "Quorvil logo", "graphic"},
    {TitleLabel, "Quorvil", "label"},
    {PromptLabel, "Type something:", "label"},
    {TextInput, "Type something:", "text"},
    {Sha512Field, "SHA512:", "text"},
    {Sha384Field, "SHA384:", "text"},
    {Sha256Field, "SHA256:", "text"},
    {Sha224Field, "SHA224:", "text"},
    {FolderTree, "Folders", "tree"},
    {FileList, "Files of the chosen folder", "list"},
    {OptionSha224, "SHA224", "option button"},
    {OptionSha256, "SHA256", "option button"},
    {OptionSha384, "SHA384", "option button"},
    {OptionSha512, "SHA512", "option button"},
    {NextButton, "Next", "push button"},
    {TaskList, "Queued files and their digests", "list"},
    {ProgressRing, "Progress of the current file", "progress bar"},
    {StartButton, "Start", "push button"},
    {PauseButton, "Pause", "push button"},
    {AbortButton, "Abort", "push button"},
    {CopyButton, "Copy all hashes", "push button"},
};

// Gives the four digests of bytes in the order SHA512, SHA384, SHA256, SHA224. That is the same
// order ShownFields joins the fields in, so the two strings match only when each field matches.
std::string FieldsOf(const std::string& bytes)
{
    auto length = static_cast<std::int32_t>(bytes.size());
    return DigestFieldText(Sha512MemoryDigest(bytes.data(), length)) +
           DigestFieldText(Sha384MemoryDigest(bytes.data(), length)) +
           DigestFieldText(Sha256MemoryDigest(bytes.data(), length)) +
           DigestFieldText(Sha224MemoryDigest(bytes.data(), length));
}

// Joins the four digest fields' texts in the same order FieldsOf computes them.
std::string ShownFields()
{
    return tk::GetControlText(Sha512Field) + tk::GetControlText(Sha384Field) + tk::GetControlText(Sha256Field) +
           tk::GetControlText(Sha224Field);
}

// The controls of the page that the Tab key visits from the one focused
// now, until it comes back (at most `limit` steps). The row of tabs is left
// out: it is a stop of its own on Linux, while on Windows the pages'
// controls follow one another and Ctrl+Tab reaches the tabs.
std::vector<int> TabCycle(bool backwards = false, int limit = 12)
{
    // The cycle ends when Tab brings focus back to this first control, so each stop is listed
    // once. If the focus never returns, `limit` caps the list at limit + 1 entries.
    const int first = tk::drive::FocusedControl();
    std::vector<int> visited{first};
    for (int step = 0; step < limit; ++step) {
        // The first flag is Shift, which runs the cycle backwards. The second stays false so Tab
        // moves within the page; TabsSwitchFromTheKeyboard sets it true to switch tabs.
        tk::drive::PressKey(tk::drive::Key::Tab, {backwards, false});
        // Lets the key press be handled before the focus is read.
        ServeEvents();
        int now = tk::drive::FocusedControl();
        if (now == first) break;
        // MainPanel is the row of tabs, which is a stop of its own on some platforms.
        if (now != MainPanel) visited.push_back(now);
    }
    return visited;
}

}  // namespace

TEST_F(Access, EveryControlTellsItsNameAndRole)
{
    for (const Told& told : EveryControl) {
        tk::drive::AccessibleFacts facts = tk::drive::ReadAccessible(told.control);
        ASSERT_TRUE(facts.served) << told.name;
        EXPECT_EQ(facts.name, told.name) << "control " << told.control;
        EXPECT_EQ(facts.role, told.role) << told.name;
    }
    const char* tabs[] = {"Text", "Files", "Tasks"};
    // tabs[tab] indexes by the tab's value, so TextTab, FilesTab and TasksTab must be 0, 1 and 2
    // in this order.
    for (int tab : {TextTab, FilesTab, TasksTab}) {
        tk::drive::AccessibleFacts facts = tk::drive::ReadAccessibleTab(MainPanel, tab);
        EXPECT_EQ(facts.name, tabs[tab]);
        EXPECT_EQ(facts.role, "page tab") << tabs[tab];
    }
    // The lists tell what they are for beyond their names.
    EXPECT_NE(tk::drive::ReadAccessible(FileList).description, "");
    EXPECT_NE(tk::drive::ReadAccessible(TaskList).description, "");
}

// After typing "d" the text is "abcd". The tool then clears it, and the fields must show the
// digests of empty input, not keep those of "abcd".
TEST_F(Access, TextSetByAnAssistiveToolIsHashedAsTypedTextIs)
{
    ASSERT_TRUE(tk::drive::SetTextAsAssistiveTool(TextInput, "abc"));
    ServeEvents();
    EXPECT_EQ(tk::GetControlText(TextInput), "abc");
    EXPECT_EQ(ShownFields(), FieldsOf("abc"));

    tk::drive::TypeText(TextInput, "d");
    ServeEvents();
    ASSERT_TRUE(tk::drive::SetTextAsAssistiveTool(TextInput, ""));
    ServeEvents();
    EXPECT_EQ(ShownFields(), FieldsOf(""));
}

// The value is the sweep in degrees divided by 3.6: 180 gives 50%, 3.6 gives 1%, 270 gives 75%. A
// sweep of 101 × 3.6 = 363.6 degrees, past a full turn, must read "0%", not "101%". The 0.0 case
// after 360 checks that the value goes back down.
TEST_F(Access, RingIsAProgressIndicatorWhoseValueIsThePercentageDrawn)
{
    EXPECT_EQ(tk::drive::ReadAccessible(ProgressRing).value, "0%");
    const struct {
        double sweep;
        const char* value;
    } cases[] = {{180.0, "50%"}, {3.6, "1%"}, {360.0, "100%"}, {0.0, "0%"}, {101 * 3.6, "0%"}, {270.0, "75%"}};
    for (const auto& c : cases) {
        DrawProgressRing(c.sweep, ProgressRing);
        ServeEvents();
        EXPECT_EQ(tk::drive::ReadAccessible(ProgressRing).value, c.value) << c.sweep;
    }
    // Here the value is read without ServeEvents, so it must change as soon as the ring is drawn.
    DrawProgressRing(0.0, ProgressRing);
    EXPECT_EQ(tk::drive::ReadAccessible(ProgressRing).value, "0%");
}

// A row's accessible name is the text before its line break: "/one", not "Queued". Only row 1 is
// checked, so each row's state is reported on its own.
TEST_F(Access, TaskRowsAreCheckableAndTellWhetherTheyAreChecked)
{
    tk::AppendListItem(TaskList, "/one\nQueued");
    tk::AppendListItem(TaskList, "/two\nQueued");
    tk::SetListItemChecked(TaskList, 1, true);
    tk::drive::AccessibleFacts first = tk::drive::ReadAccessibleListRow(TaskList, 0);
    tk::drive::AccessibleFacts second = tk::drive::ReadAccessibleListRow(TaskList, 1);
    ASSERT_TRUE(first.served && second.served);
    EXPECT_EQ(first.name, "/one");
    EXPECT_TRUE(first.checkable);
    EXPECT_FALSE(first.checked);
    EXPECT_TRUE(second.checkable);
    EXPECT_TRUE(second.checked);
    // Empties the task list after the test.
    tk::ClearListItems(TaskList);
}

TEST_F(Access, TabVisitsTheControlsOfEachPageInOrder)
{
    // The digest fields, read-only, come after the input: screen readers
    // read them, and Ctrl+C copies the focused one's digest.
    tk::GiveFocus(TextInput);
    EXPECT_EQ(TabCycle(), (std::vector<int>{TextInput, Sha512Field, Sha384Field, Sha256Field, Sha224Field}));
    tk::GiveFocus(TextInput);
    EXPECT_EQ(TabCycle(true), (std::vector<int>{TextInput, Sha224Field, Sha256Field, Sha384Field, Sha512Field}));
    // The Tab presses must not have put anything into the input.
    EXPECT_EQ(tk::GetControlText(TextInput), "");

    tk::SelectTab(MainPanel, FilesTab);
    tk::GiveFocus(FolderTree);
    // Only OptionSha224 of the four options is a Tab stop; the arrow keys move within the group.
    EXPECT_EQ(TabCycle(), (std::vector<int>{FolderTree, FileList, OptionSha224, NextButton}));
    tk::GiveFocus(FolderTree);
    EXPECT_EQ(TabCycle(true), (std::vector<int>{FolderTree, NextButton, OptionSha224, FileList}));

    tk::SelectTab(MainPanel, TasksTab);
    tk::GiveFocus(TaskList);
    EXPECT_EQ(TabCycle(),
              (std::vector<int>{TaskList, StartButton, PauseButton, AbortButton, CopyButton}));
}

// The second flag is set in every step. With it, Tab goes forward and wraps from TasksTab to
// TextTab, Shift+Tab goes back, and PageUp and PageDown step back and forward. The first step
// reaching FilesTab assumes the test starts on TextTab.
TEST_F(Access, TabsSwitchFromTheKeyboard)
{
    using tk::drive::Key;
    tk::GiveFocus(TextInput);
    const struct {
        Key key;
        bool shift;
        int tab;
    } steps[] = {{Key::Tab, false, FilesTab},     {Key::Tab, false, TasksTab},    {Key::Tab, false, TextTab},
                 {Key::Tab, true, TasksTab},      {Key::PageUp, false, FilesTab}, {Key::PageDown, false, TasksTab},
                 {Key::PageDown, false, TextTab}};
    // The focus goes to the tab's first control.
    const int firstControl[] = {TextInput, FolderTree, TaskList};
    for (const auto& step : steps) {
        tk::drive::PressKey(step.key, {step.shift, true});
        ServeEvents();
        EXPECT_EQ(tk::drive::SelectedTab(MainPanel), step.tab);
        // firstControl is indexed by the tab value, under the same 0, 1, 2 ordering.
        EXPECT_EQ(tk::drive::FocusedControl(), firstControl[step.tab]);
    }
}

// Down and Right move to the next option, Up and Left to the one before. Each move must check the
// option it lands on, not only focus it.
TEST_F(Access, ArrowKeysMoveBetweenTheAlgorithmOptions)
{
    using tk::drive::Key;
    tk::SelectTab(MainPanel, FilesTab);
    tk::GiveFocus(OptionSha224);
    ServeEvents();
    const struct {
        Key key;
        int option;
    } steps[] = {{Key::Down, OptionSha256}, {Key::Right, OptionSha384}, {Key::Down, OptionSha512},
                 {Key::Up, OptionSha384},   {Key::Left, OptionSha256}};
    for (const auto& step : steps) {
        tk::drive::PressKey(step.key);
        ServeEvents();
        EXPECT_EQ(tk::drive::FocusedControl(), step.option);
        EXPECT_TRUE(tk::IsChecked(step.option)) << step.option;
    }
}

TEST_F(Access, MenuKeyAndShiftF10OpenTheFocusedControlsContextMenu)
{
    const struct {
        int tab;
        int control;
    } places[] = {{TextTab, Sha512Field}, {TextTab, Sha224Field}, {TasksTab, TaskList}};
    // Each control is tried with the menu key and then with Shift+F10. The tab and focus are set
    // afresh before each key.
    for (const auto& place : places) {
        for (bool menuKey : {true, false}) {
            tk::SelectTab(MainPanel, place.tab);
            tk::GiveFocus(place.control);
            ServeEvents();
            ASSERT_EQ(tk::drive::FocusedControl(), place.control);
            EXPECT_TRUE(tk::drive::OpensMenuFromKeyboard(menuKey))
                << "control " << place.control << (menuKey ? ", the menu key" : ", Shift+F10");
            ServeEvents();
        }
    }
}

// Next switches to the Tasks tab, so each pass selects the Files tab and focuses Next again.
TEST_F(Access, SpaceAndEnterPressTheFocusedButton)
{
    for (tk::drive::Key key : {tk::drive::Key::Space, tk::drive::Key::Enter}) {
        tk::SelectTab(MainPanel, FilesTab);
        tk::GiveFocus(NextButton);
        ServeEvents();
        tk::drive::PressKey(key);
        ServeEvents();
        // Next with nothing selected still queues (nothing) and shows the tasks.
        EXPECT_EQ(tk::drive::SelectedTab(MainPanel), TasksTab);
    }
}

// The gap left of the frame and the gap right of it may differ by at most one pixel, for an odd
// leftover. For example, with a work area at x 0, 1000 wide, and a frame 501 wide at x 250, the
// gaps are 250 and 249: a difference of 1, which passes.
TEST_F(Access, WindowIsCentredWithItsFrameOnTheWorkArea)
{
    tk::drive::Geometry frame = tk::drive::WindowFrameGeometry();
    tk::drive::Geometry area = tk::drive::ScreenWorkArea();
    ASSERT_GT(area.width, 0);
    EXPECT_LE(std::abs((frame.x - area.x) - (area.x + area.width - frame.x - frame.width)), 1);
    EXPECT_LE(std::abs((frame.y - area.y) - (area.y + area.height - frame.y - frame.height)), 1);
}
