// Acting as the user, and looking at the window, for the front end's
// scenario tests. Both backends offer it; the program itself never calls it.
// Every operation runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/toolkit.h"

namespace tk::drive {

// Serves pending platform work (the worker's requests to controls included)
// and gives the next event of the program, if one is waiting. Never blocks.
bool PollEvent(Event& event);

// What the user does. Each raises the events the real action would raise.
void TypeText(int control, const std::string& text);   // one edit (one TextChanged) per character
void ReplaceText(int control, const std::string& text);  // select all and paste: one TextChanged
void ClickButton(int control);
void CheckOption(int control);
// Selects the folder with this path in a folder tree, expanding on the way;
// raises a TreeEvent. "" selects the root.
bool SelectTreeFolder(int control, const std::string& path);
void RightClickTree(int control);  // a TreeEvent without a change of selection
void SelectListItem(int control, int item, bool selected);
void ClickListHeader(int control, int column);
void RequestClose();  // as the close box does
// A right click on row `item` of a list (-1: below the rows), then entry
// `entry` of its context menu.
void ChooseListMenuEntry(int control, int item, int entry);
std::vector<std::string> ListMenuEntries(int control);
// Entry `entry` of a rich-text field's context menu, opened by a right click.
void ChooseFieldMenuEntry(int control, int entry);
// Ctrl (and Shift) with a letter, pressed in the focused control as the
// keyboard delivers it.
void PressControlKey(char letter, bool shift);
// The menu key (`menuKey`) or Shift+F10 pressed in the focused control:
// whether its context menu opened (it is closed again, nothing chosen).
bool OpensMenuFromKeyboard(bool menuKey);
// Files dropped on a control from the file manager, Ctrl held or not.
void DropFiles(int control, const std::vector<std::string>& paths, bool withModifier);
void PressCopyKey(int control);  // Ctrl+C with the list focused
// The dialogs answer by script from now on, without showing: each file dialog
// takes the next of `files` ("" cancels), each question the next of
// `answers` (true: yes); a dialog with no answer left is cancelled. Messages
// are kept for ShownMessages instead of shown.
void ScriptDialogs(const std::vector<std::string>& files, const std::vector<bool>& answers);
// Titles and texts of the messages and questions since the script began,
// "title: text" each; taking them empties the record.
std::vector<std::string> TakeShownMessages();

// A key pressed (and released) in the control that has the keyboard focus,
// as the keyboard delivers it: the window's own keys (Tab between controls,
// Ctrl+Tab between tabs) work as for a real key.
enum class Key { Tab, Space, Enter, PageUp, PageDown, Left, Right, Up, Down, Home, End, Delete, F5 };
struct KeyModifiers {
    bool shift = false;
    bool control = false;
};
void PressKey(Key key, KeyModifiers modifiers = {});

// What an assistive tool (a screen reader, an automation tool) learns through
// the platform's accessibility interface. `role` in plain words, the same on
// every platform: "frame", "label", "graphic", "text", "page tab", "tree",
// "list", "row", "push button", "option button", "progress bar", "pane", "alert",
// "client", or "other <number>" for one without a word here. `served` is
// false when the platform gave no answer at all.
struct AccessibleFacts {
    bool served = false;
    std::string name, description, role, value;
    bool focusable = false, checkable = false, checked = false;
};
AccessibleFacts ReadAccessible(int control);             // -1: the main window
AccessibleFacts ReadAccessibleTab(int panel, int index);
AccessibleFacts ReadAccessibleListRow(int control, int item);  // with its check box
// Sets a text input's text the way an assistive tool does: false when the
// platform's interface refused.
bool SetTextAsAssistiveTool(int control, const std::string& text);

// What the user sees.
std::string ReadClipboardText();
int SelectedTab(int panel);
int FocusedControl();  // -1 when none of ours has it
bool IsListItemChecked(int control, int item);
// The text a list's cell shows, which may differ from GetListItemText's.
std::string ShownListItemText(int control, int item, int column);
RowMark ListItemMark(int control, int item);
RowMark FieldMark(int control);
std::string ControlTip(int control);  // a control's own tooltip
// Whether a control is shown (not hidden), whether or not its tab page is.
bool IsControlShown(int control);
std::string ListItemTip(int control, int item, int column);
// What accessibility tools are told of a cell: its text and, for a marked
// row's Results cell, the mark's name.
std::string AccessibleListItemText(int control, int item, int column);
int FirstVisibleListItem(int control);
std::string GetListColumnTitle(int control, int column);
int GetListColumnWidth(int control, int column);
struct Geometry {
    int x, y, width, height;
};
Geometry ControlGeometry(int control);  // relative to its parent's client area
Geometry WindowClientGeometry();
Geometry WindowFrameGeometry();  // the whole window with its frame, on the screen
Geometry ScreenWorkArea();       // the primary screen without its task bars and panels
std::string WindowTitle();
bool IsWindowResizable();
std::string ControlFontFace(int control);  // the face actually used
struct FontLook {
    int pixelHeight;  // the character height the font was made with, in pixels
    bool bold;
};
FontLook ControlFontLook(int control);
int ScreenDpiY();  // the display's pixels per logical inch, vertically
bool IsScrollBarShown(int control, ScrollBar bar);  // of a rich-text field, as shown
std::uint32_t SurfacePixel(int control, int x, int y);  // 0x00RRGGBB of a drawing surface's image
// How many threads started by StartThread were alive when GdiplusShutdown
// last ran (the program stops its worker before it releases the ring's
// graphics); -1 before it has run.
int ThreadsAliveAtGraphicsShutdown();
// The same when StopToolkit last ran (the program stops its worker before
// it stops the toolkit, whose end the worker's requests could not outlive).
int ThreadsAliveAtToolkitStop();
bool SaveWindowScreenshot(const std::string& pngPath);  // the whole window, as shown
bool SaveControlImage(int control, const std::string& pngPath);

}  // namespace tk::drive
