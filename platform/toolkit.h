// Our own small window toolkit: everything the front end needs of the
// platform, and nothing more. One header, two backends (qt/ and win32/),
// chosen when the program is linked.
//
// Controls are known by their numbers. Texts are UTF-8 on every backend,
// except GetTextInSystemCodePage, which gives the bytes of the system's 8-bit
// code page.
//
// Threads: the window and its controls belong to the thread that called
// StartToolkit (the user-interface thread). Any control operation called from
// another thread is carried to the user-interface thread as a request and
// waits there until it is done, so every single operation is whole. The
// user-interface thread serves these requests while it waits in WaitForEvent
// and in WaitForThreadEnd. The requests of a stopped thread are refused, also
// those already waiting: none is carried out, and the thread gets
// ThreadStopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tk {

// ---- start and end -------------------------------------------------------

void StartToolkit();  // libraries, visual styles; on the user-interface thread
void StopToolkit();   // releases windows, controls, fonts and images

// ---- colours, fonts, images ----------------------------------------------

struct Rgb {
    std::uint8_t red, green, blue;
};

enum class FontWeight { Normal, Bold };

// A font from a face name (used exactly as written, with a fallback of the
// same kind when the face is missing), a size in points converted for the
// display's vertical resolution, and a weight. Gives a font number > 0, or 0.
int CreateFontFace(const std::string& face, int points, FontWeight weight);

// Decodes a PNG held in memory, with its alpha channel, into image number
// `image`. Decoding is ours (libpng), not the toolkit's image loader.
bool DecodePngImage(int image, const unsigned char* png, std::size_t size);
// Stores decoded pixels: `rgba` holds width * height * 4 bytes, straight
// (not premultiplied) alpha, rows top to bottom. Used by DecodePngImage.
void StoreImage(int image, int width, int height, const unsigned char* rgba);

// ---- the window ----------------------------------------------------------

// The one top-level window: a client area of the given size, fixed frame with
// system menu and close box, no minimise or maximise box, centred on the
// primary screen, shown at once.
void OpenMainWindow(int clientWidth, int clientHeight, const std::string& title);

// ---- where new controls go ----------------------------------------------

void UseWindowAsParent();
void UseContainerAsParent(int container);
// Adds a tab to a tab panel; its page becomes the parent of the controls
// created next. Positions on a page are relative to the page.
void AddTab(int panel, const std::string& caption);

// ---- creating controls ---------------------------------------------------

enum class Align { Left, Centre };

void CreateContainer(int control, int x, int y, int width, int height);  // sunken 3-D border
void CreateImageView(int control, int x, int y, int image);  // the image's own size, alpha honoured
void CreateLabel(int control, int x, int y, int width, int height, const std::string& text, Align align);
void CreateTabPanel(int control, int x, int y, int width, int height);  // takes the focus
// Single line, text centred, sunken border, scrolls sideways, editable.
void CreateTextInput(int control, int x, int y, int width, int height);
// Read-only, several lines, each line centred, created with both scroll bars.
void CreateRichTextField(int control, int x, int y, int width, int height);
// Folders only, lines and expand buttons, sunken border; its root is the
// computer (the file system's root and the user's documents folder beneath),
// expanded, nothing selected. Subfolders are read on first expansion and
// sorted without regard to case; no prompts.
void CreateFolderTree(int control, int x, int y, int width, int height);
// Files of one folder only, hidden ones too; columns Name, Size, Type and
// Modified (100 px each, reorderable); sorted by name on every listing, a
// header click sorts and a second click reverses; several rows selectable,
// whole-row selection kept visible; watches its folder and lists it afresh on
// a change. Shows nothing until a folder is set.
void CreateFileList(int control, int x, int y, int width, int height);
// Option buttons created one after another form one group.
void CreateOptionButton(int control, int x, int y, int width, int height, const std::string& text);
void CreatePushButton(int control, int x, int y, int width, int height, const std::string& text);
// Report list: header, check box at the front of each row, grid lines, one
// row selectable, double-buffered, sunken border. Columns come from
// AddListColumn. A cell keeps its text byte for byte (GetListItemText gives
// it back as written) but shows what would not show, or would break its line,
// visibly: control characters as escapes (\n, \r, \t, \x1b), the other
// ReadTextUnit line formats as \u202e, and bytes that are not UTF-8 as U+FFFD.
void CreateTaskList(int control, int x, int y, int width, int height);
void AddListColumn(int control, const std::string& title, int width);
// Drawing surface with its own image: white, 24 bits per pixel, no border,
// takes no focus.
void CreateDrawingSurface(int control, int x, int y, int width, int height);

void SetControlFont(int control, int font);
void SetControlColours(int control, Rgb text, Rgb background);  // labels
void SetControlBackground(int control, Rgb background);         // containers

// ---- what assistive tools (screen readers, automation tools) are told ------
//
// A button, option button or tab is named by its caption, and a text input,
// rich-text field, tree or list created right after a label on the same
// parent by that label's text. Every other control that a user meets needs
// a name given here (an image, a tree or list without a label, a drawing
// surface), and may have a longer description.
void SetAccessibleName(int control, const std::string& name, const std::string& description);

// ---- texts, states, focus, tabs ------------------------------------------

// Text input: its text. Button, label, option button: caption. Rich-text
// field: its whole text, line breaks as "\n". Folder tree: the selected
// folder's path ending in the platform's separator; empty for the root or
// when nothing is selected.
std::string GetControlText(int control);
void SetControlText(int control, const std::string& text);
// The text of a text input as bytes in the system's 8-bit code page (the
// locale's on Linux, the ANSI code page on Windows).
std::string GetTextInSystemCodePage(int control);

bool IsChecked(int control);
void SetChecked(int control, bool checked);  // checking one option clears the others of its group

void SelectTab(int panel, int index);  // raises no event
void GiveFocus(int control);

// ---- window messages the program sends itself, as named operations -------

enum class ScrollBar { Horizontal = 0, Vertical = 1 };
void ShowScrollBar(int control, ScrollBar bar, bool show);  // EM_SHOWSCROLLBAR
void SetRedraw(int control, bool redraw);                    // WM_SETREDRAW
void ScrollList(int control, int dx, int dy);                // LVM_SCROLL, in pixels

// ---- rich-text fields ----------------------------------------------------

void ClearRichText(int control);
// Inserts `text` followed by a line break at the start of line `line`
// (0-based); the selection is hidden while it does.
void InsertRichTextLine(int control, int line, const std::string& text);

// ---- lists: the file list and the task list -------------------------------

void SetFileListFolder(int control, const std::string& folder);  // "" shows nothing
int CountListItems(int control);
bool IsListItemSelected(int control, int item);
// The selected rows, in order, without asking every row however many the
// list has.
std::vector<int> SelectedListItems(int control);
std::string GetListItemText(int control, int item, int column);  // "" for a row that does not exist

void ClearListItems(int control);
// Appends a row; '\n' separates the texts of its columns.
void AppendListItem(int control, const std::string& columns);
// Task list: every row replaced at once by rows given as their cells, row
// after row, as many to a row as the list has columns (a short last row is
// filled with empty texts; a text may hold '\n'). The new rows are unchecked,
// without marks or tips, and none is selected. One step however many rows:
// the list reads its rows from where they are kept as it shows them.
void ReplaceListItems(int control, std::vector<std::string> cells);
void SetListItemText(int control, int item, int column, const std::string& text);  // no effect on a missing row
// Writes `text` into (item, column) only if column `checkColumn` of that row
// still reads `expected`, as one operation. True when written.
bool SetListItemTextIf(int control, int item, int column, const std::string& text,
                       int checkColumn, const std::string& expected);
void SetListItemChecked(int control, int item, bool checked);
void ClearListItemSelection(int control, int item);  // its selection and its focus
void RemoveListItem(int control, int item);          // with its mark and tips; no effect on a missing row

// ---- texts and paths -------------------------------------------------------

// The character that separates the folders of a path: the slash, or the
// backslash on Windows. Where it is the slash, a backslash is an ordinary
// character of a file name.
char PathSeparator();

// One step through a text that should be UTF-8 but may hold any bytes (a
// file name on Linux is bytes): a whole character, or a single byte that
// does not begin a well-formed one.
enum class TextUnitKind {
    Plain,       // a character that shows as itself
    Control,     // U+0000 to U+001F, or U+007F
    LineFormat,  // breaks or reorders a line without showing: U+0080 to U+009F, the line and
                 // paragraph separators U+2028 and U+2029, and the bidirectional marks,
                 // embeddings, overrides and isolates (U+061C, U+200E, U+200F, U+202A to U+202E,
                 // U+2066 to U+2069)
    Stray,       // a byte that is not part of well-formed UTF-8; `code` is the byte
};
struct TextUnit {
    std::size_t length;  // bytes taken, at least 1
    TextUnitKind kind;
    char32_t code;
};
// The unit that starts at byte `at` (< text.size()).
TextUnit ReadTextUnit(const std::string& text, std::size_t at);

// ---- events ----------------------------------------------------------------

enum class EventKind {
    CloseRequest,  // the window's close box, Alt+F4, Close in the system menu
    TextChanged,   // a text input's text changed: typed, pasted, undone, set by an assistive
                   // tool; not when the program sets it with SetControlText
    Click,         // a push button was pressed
    TreeEvent,     // any event of a folder tree: click, right click, double-click, selection, drag
    Other,         // anything else the program does not act on
    MenuCommand,   // an entry of a list's context menu was chosen; `detail` is its index
    FilesDropped,  // files were dropped on the window (TakeDroppedFiles); `control` is the
                   // control under the drop point or -1, `detail` 1 when Ctrl or Shift was held
    CopyKey,       // Ctrl+C on a list
    Notice,        // posted by PostEvent
    ShortcutKey,   // a key of SetPageShortcuts; `control` as given there, `detail` the key's index
};

struct Event {
    EventKind kind;
    int control;  // -1 for CloseRequest
    int detail = 0;
};

// Waits without a time limit for the next event.
Event WaitForEvent();

// ---- threads ---------------------------------------------------------------
//
// Suspending and stopping are requests that the thread meets at its next
// safe point (ThreadSafePoint), where it holds nothing that the
// user-interface thread needs. A thread blocked in the system (a read of a
// hung network share) may take any time to get there; nothing waits for it
// without a bound. From its stop on it counts as not alive, it reaches no
// control (its requests are refused) and no drawing surface (BeginDrawing
// gives it nullptr), and it ends on its own once the system lets it go.

using ThreadRoutine = int (*)(int argument);

struct ThreadStopped {};  // thrown by ThreadSafePoint on a stopped thread

int StartThread(ThreadRoutine routine, int argument);  // a thread number > 0, or 0
// A suspended thread is alive; a stopped one is not, even before it ends.
bool IsThreadAlive(int thread);
void SuspendThread(int thread);
void ResumeThread(int thread);                         // no effect on one that is not suspended
void StopThread(int thread);                           // also ends a suspension
// Waits at most `milliseconds` for the thread's end, serving its requests
// meanwhile (the user's input waits); true when it has ended.
bool WaitForThreadEnd(int thread, int milliseconds);
// Without a bound, for tests and benchmarks; the program never waits so.
void WaitForThreadEnd(int thread);
// On a thread started by StartThread: holds while the thread is suspended,
// throws ThreadStopped once it is asked to stop. Elsewhere: does nothing.
void ThreadSafePoint();

// First thing at the program's start, before any thread: lets the program
// end when it says so, even while a thread of its own is blocked in the
// system. On Linux a read of a FUSE file system that does not answer keeps
// its thread, and with it the whole process, from ending (a kill included);
// so the process started goes on as a small watcher that ends with the
// program's exit code as soon as the program gives it, while the program
// runs on in a child process. Windows cancels the blocked read instead, and
// this does nothing there.
void GuardProcessEnd();
// After StopToolkit: when a thread of ours is still running (one stopped
// while blocked in a read of a stalled file system), ends the process at once
// with `exitCode`, without waiting for that thread and without tearing down
// what it may still touch; the standard streams are flushed first, and where
// the system can cancel the thread's blocked read (Windows), it is cancelled.
// Returns when no thread of ours is left.
void EndProcessIfThreadsRemain(int exitCode);

// ---- clipboard, time -------------------------------------------------------

bool PutClipboardText(const std::string& text);  // replaces the clipboard's contents
// A text for the clipboard made a piece at a time: each piece is turned into
// the clipboard's own form as it is added, so that putting a text of a
// million rows holds the user-interface thread only for the handing over.
// Pieces end at whole characters.
struct ClipboardDraft;
std::shared_ptr<ClipboardDraft> StartClipboardDraft();
void AddToClipboardDraft(ClipboardDraft& draft, const std::string& piece);
bool PutClipboardDraft(ClipboardDraft& draft);  // as PutClipboardText; the draft is used up
// The clipboard's plain text, "" when it holds none or cannot be read now.
std::string GetClipboardText();
void SleepMilliseconds(int milliseconds);

// ---- drawing surfaces and the GDI+ operations the ring draws with ----------
//
// The Win32 backend forwards these to the GDI+ flat API with the same
// values; the Qt backend serves them with its painter.

struct Drawing;  // an open image of a drawing surface
Drawing* BeginDrawing(int control);  // from any thread; nullptr when it cannot be opened
int SurfaceWidth(int control);
int SurfaceHeight(int control);
std::uint32_t ReadDrawingPixel(Drawing* drawing, int x, int y);  // 0x00RRGGBB
void FillDrawingRect(Drawing* drawing, int x, int y, int width, int height, std::uint32_t rgb);
void EndDrawing(Drawing* drawing);  // releases the image and shows it at once
// The whole open image as 0x00RRGGBB pixels, rows top to bottom; and such
// pixels written back over the whole image (no effect unless there are
// width * height of them). For keeping a finished image to show it again.
std::vector<std::uint32_t> ReadDrawingImage(Drawing* drawing);
void WriteDrawingImage(Drawing* drawing, const std::vector<std::uint32_t>& pixels);
// The value the open image shows, as a percentage, for assistive tools: a
// drawing surface is told to them as a progress indicator. Announced when
// the drawing ends; 0 until it is first set.
void SetDrawingValue(Drawing* drawing, int percent);

struct GpGraphics;
struct GpBrush;
struct GpPen;
struct PointF {
    float x, y;
};

int GdiplusStartup(std::uintptr_t* token);  // version 1, no callback, background thread, codecs
void GdiplusShutdown(std::uintptr_t token);
int GdipCreateLineBrush(const PointF* point1, const PointF* point2, std::uint32_t argb1, std::uint32_t argb2,
                        int wrapMode, GpBrush** brush);
int GdipCreatePen1(std::uint32_t argb, float width, int unit, GpPen** pen);
int GdipCreatePen2(GpBrush* brush, float width, int unit, GpPen** pen);
int GdipSetPenEndCap(GpPen* pen, int lineCap);
int GdipCreateFromHDC(Drawing* drawing, GpGraphics** graphics);
int GdipSetSmoothingMode(GpGraphics* graphics, int smoothingMode);
int GdipDrawArc(GpGraphics* graphics, GpPen* pen, float x, float y, float width, float height, float startAngle,
                float sweepAngle);
int GdipDeleteGraphics(GpGraphics* graphics);
int GdipDeletePen(GpPen* pen);

// ---- beyond the window's fixed controls: context menus, dropped files, row
// marks, tooltips and dialogs --------------------------------------------------

// The context menu of a list or a rich-text field: a right click (on a
// list's row it selects that row first), the menu key or Shift+F10 opens it;
// choosing entry i raises MenuCommand with detail i. An empty text is a
// separator. What follows a tab in an entry's text is its shortcut, shown in
// the menu; on a rich-text field such a shortcut ("Ctrl+C", "Ctrl+Shift+V":
// Ctrl, Shift and one letter) pressed while the field has the focus chooses
// the entry too. On a list, Ctrl+C raises CopyKey. A field with a menu is
// also a Tab stop (read-only still).
void SetContextMenu(int control, const std::vector<std::string>& entries);
inline void SetListMenu(int control, const std::vector<std::string>& entries) { SetContextMenu(control, entries); }
// The shortcut of a menu entry: its text after a tab, "" when it has none.
struct Shortcut {
    bool valid = false;
    bool shift = false;
    char letter = 0;  // 'A' to 'Z'
};
Shortcut ShortcutOf(const std::string& entry);
// A key of a tab page (SetPageShortcuts): Ctrl (and Shift) with a letter,
// written as a menu entry's shortcut ("Ctrl+O"), or "Delete", or "F1" to
// "F12", these two alone.
struct PageKey {
    bool valid = false;
    Shortcut withCtrl;  // valid for Ctrl with a letter
    bool del = false;
    int function = 0;  // 1 to 12
};
PageKey PageKeyOf(const std::string& key);
// Keys that work wherever the focus is on page `index` of tab panel `panel`
// (and on the panel's tabs while that page is shown): pressing keys[i]
// (PageKeyOf) raises ShortcutKey with `control` and detail
// i, before the focused control sees the key. A later call for the same page
// replaces its keys.
void SetPageShortcuts(int panel, int index, int control, const std::vector<std::string>& keys);
// From now on the window takes files and folders dropped from the desktop's
// file manager (FilesDropped).
void AcceptDroppedFiles();
// The paths of the last drop, each once; empty afterwards.
std::vector<std::string> TakeDroppedFiles();

// What a checked task row came to. The row's cells keep their texts; the mark
// is a colour and a symbol in front of the Results cell, and a name that
// accessibility tools read.
enum class RowMark { None, Match, Mismatch, Missing, Unreadable };
void SetListItemMark(int control, int item, RowMark mark);  // from any thread
// The tooltip of one cell; "" removes it. From any thread.
void SetListItemTip(int control, int item, int column, const std::string& tip);
// A finished row in one request, made without waiting where the platform
// allows it: `text` into `column`, `tip` as that cell's tooltip and, when
// `setMark`, the row's mark, all only if the row's `checkColumn` still reads
// `expected` (as SetListItemTextIf). From any thread; a thread's requests
// are carried out in the order it made them.
void SetListItemResultIf(int control, int item, int column, const std::string& text, const std::string& tip,
                         bool setMark, RowMark mark, int checkColumn, const std::string& expected);

// A mark on a rich-text field, as on a task row: the mark's row colour
// behind the field and its symbol at the field's top left corner. `text`
// becomes the field's tooltip and accessible description, and assistive
// tools are told of the change. RowMark::None with "" takes it away.
void SetFieldMark(int control, RowMark mark, const std::string& text);

// Folder tree: selects `folder`, opening the folders on the way down. Where
// they are read off the user-interface thread this goes on as their reads
// come in, so the selection may come later; it raises a TreeEvent then. A
// later call replaces one still under way; a folder on the way that is not
// there ends it, with nothing selected.
void RevealTreeFolder(int control, const std::string& folder);
// File list: selects the entry `name` of the folder set last and scrolls to
// it, now or, should the listing not hold it yet, once a listing does.
void SelectFileListEntry(int control, const std::string& name);

// A notice that does not block: a box with a border on the current parent,
// created hidden, that shows a message in its place without taking the
// focus. Shown, it lies above the controls it overlaps; a click on it hides
// it. Assistive tools meet it as an alert named by its text (described as
// "Warning" with the warning look), and are told when it is shown, so that
// screen readers speak it.
void CreateNotice(int control, int x, int y, int width, int height);
// Shows `text` in the notice (on the user-interface thread), with the warning
// look (a warning colour and sign) when `warning`; a notice shown already
// takes the new text.
void ShowNotice(int control, const std::string& text, bool warning);
void HideNotice(int control);

// Words that go with what a drawing surface shows ("file 2 of 5, ..."): its
// tooltip, and after the percentage in the accessible value ("40%, file 2 of
// 5, ..."); "" takes them away. Like the value, shown when the drawing ends.
void SetDrawingWords(Drawing* drawing, const std::string& words);

// Puts an event in the program's queue; from any thread.
void PostEvent(const Event& event);

// Modal dialogs of the window, on the user-interface thread only. A file
// dialog gives the chosen path, or "" when it was cancelled. The save dialog
// itself asks nothing about a file that exists: the caller does.
// A kind of file that an open dialog can show alone: its name ("Checksum
// files") and the patterns of the names it takes ("*.sha256", "*SUMS"),
// matched by name alone (no file is read to tell its type) and in any case.
// The dialog offers the filters in order, the first one chosen, then "All
// files"; with none, all files only.
struct FileTypeFilter {
    std::string name;
    std::vector<std::string> patterns;
};
std::string AskOpenFileName(const std::string& title, const std::string& folder,
                            const std::vector<FileTypeFilter>& filters = {});
std::string AskSaveFileName(const std::string& title, const std::string& folder, const std::string& name);
bool AskYesNo(const std::string& title, const std::string& text);
void ShowMessage(const std::string& title, const std::string& text);

}  // namespace tk
