// What the parts of the Win32 backend share: the control records, the event
// queue, text conversion and the way other threads reach the user-interface
// thread.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/toolkit.h"

namespace tk::win32 {

// Our own window messages.
constexpr UINT RequestMessage = WM_APP + 1;        // wParam: routine, lParam: its data
constexpr UINT FolderChangedMessage = WM_APP + 2;  // wParam: control, lParam: listing generation
constexpr UINT FolderReadMessage = WM_APP + 3;     // what reader threads found is waiting
constexpr UINT ResumeDrawingMessage = WM_APP + 4;  // wParam: a list whose drawing was held while rows came
constexpr UINT SpaceOnTaskListMessage = WM_APP + 5;  // wParam: a task list, lParam: the row Space was pressed on
constexpr UINT RedrawRowsMessage = WM_APP + 6;  // wParam: a task list whose changed rows are to be drawn

// Child window identifiers are the control number plus this, so that no
// control gets IDOK or IDCANCEL, which the dialog keys send.
constexpr int ControlIdBase = 100;

enum class Kind {
    None,
    Container,
    ImageView,
    Label,
    TabPanel,
    TextInput,
    RichText,
    FolderTree,
    FileList,
    OptionButton,
    PushButton,
    TaskList,
    Surface,
    Notice,
};

// One folder of a folder tree; items keep their node's index, and reads
// of the folder on reader threads name the node by it and by its generation.
enum class FolderRead { NotRead, Reading, Read };
struct FolderNode {
    std::wstring path;  // ends in '\'; empty for the computer root
    FolderRead read;
    HTREEITEM item;      // null once the item is gone
    LONG generation;     // a new one for each read of the subfolders
    bool expandWanted;   // opened by the user while its subfolders were read
    bool readingAgain;   // its subfolders, read before, are being read again
};

struct FolderTreeState {
    std::vector<FolderNode> nodes;
    HTREEITEM root;
    std::wstring reveal;  // a folder to select once the reads on the way are in; empty when none
};

struct FileEntry {
    std::wstring name;
    ULONGLONG size;
    std::wstring type;
    FILETIME modified;
};

// Watches the listed folder from a thread of its own and posts
// FolderChangedMessage when something in it changes.
struct FolderWatch {
    HANDLE thread;
    HANDLE wake;  // auto-reset: a new folder, or time to end
    CRITICAL_SECTION lock;
    std::wstring folder;  // under lock
    LONG generation;      // under lock
    bool quit;            // under lock
    volatile LONG relistPending;
    HWND notify;
    int control;
};

struct FileListState {
    std::wstring folder;  // ends in '\'; empty shows nothing
    std::vector<FileEntry> entries;
    LONG generation;      // a new one for each folder set
    bool reading;         // a read of the folder of this generation is under way
    bool stale;           // and the folder changed since it began
    std::size_t filled;   // rows put in so far from `entries`
    std::set<std::wstring> keep;  // names selected again as their rows are put in
    std::wstring reveal;  // an entry to select and scroll to once its row is put in
    int sortColumn;
    bool sortDescending;
    FolderWatch* watch;
};

// A drawing surface's own image: a 24-bit DIB section. The lock is held from
// BeginDrawing to EndDrawing and while the image is painted or read.
struct SurfaceState {
    int width, height;
    HBITMAP bitmap;
    unsigned char* bits;  // top-down rows; drawn into under `lock`
    int stride;
    CRITICAL_SECTION lock;
    // What the screen shows: the image as its last drawing ended, the same
    // rows as `bits`. Painting reads it under `shownLock`, which is held only
    // for a copy or a blit, so that a paint never waits for a drawing.
    std::vector<unsigned char> shown;
    CRITICAL_SECTION shownLock;
    volatile LONG value;  // the percentage shown, for assistive tools; any thread
    std::wstring words;   // what goes with the value shown (under shownLock): tooltip, accessible value
};

struct Control {
    HWND hwnd = nullptr;
    Kind kind = Kind::None;
    bool hasColours = false;
    COLORREF textColour = 0;
    COLORREF backColour = 0;
    HBRUSH backBrush = nullptr;
    HFONT font = nullptr;          // set by SetControlFont; the default font otherwise
    int image = -1;
    int group = 0;                 // option buttons: the group they belong to
    std::vector<HWND> pages;       // tab panels
    std::unique_ptr<FolderTreeState> tree;
    std::unique_ptr<FileListState> files;
    std::unique_ptr<SurfaceState> surface;
    // Task lists: the rows, kept here alone. The list view is a virtual one
    // (LVS_OWNERDATA): it asks for what it shows (VisibleText of each text as
    // written, the check box) as it draws. Kept in step, one entry per row:
    std::vector<std::vector<std::string>> cells;  // the texts as written
    std::vector<unsigned char> checks;            // 1 where the check box is ticked
    std::vector<LPARAM> extras;                   // its marks and tips (extras_win32.cpp), 0 for none
    // The row whose check box the list view itself changed last (it does so
    // for a click where it keeps the check boxes of a virtual list); -1 for none.
    int checkChangedByList = -1;
    // A list's drawing is held while rows are appended in a row (a checksum
    // file's, a drop's) and let go once the window's thread has nothing more
    // waiting: one repaint instead of one per row.
    bool drawingHeld = false;
    // The rows changed since the list last drew them, first to last (-1:
    // none): drawn together once the window's thread has nothing more
    // waiting, and only where they are in view. A run's rows change by the
    // thousand, and each repaint asked for by itself is a round trip to the
    // window system (under Wine, to its server).
    int redrawFirst = -1, redrawLast = -1;
    // What assistive tools are told; empty: what the platform says itself.
    std::wstring accessibleName;
    std::wstring accessibleDescription;
};

struct Image {
    int width = 0, height = 0;
    HBITMAP bitmap = nullptr;  // 32-bit, premultiplied alpha, top-down
};

// ---- shared state (toolkit_win32.cpp) ---------------------------------------

extern HINSTANCE Instance;
extern HWND MainWindow;
extern HWND RequestWindow;  // message-only, owned by the user-interface thread
// A task list's row changed: it is drawn again with the others that do
// before the window's thread waits for more.
void RedrawTaskRow(Control& list, int item);
extern DWORD UiThreadId;
extern HFONT DefaultFont;
extern std::map<int, Control> Controls;  // filled during start-up, then only read
extern std::map<int, Image> Images;
extern std::vector<HFONT> Fonts;
extern std::deque<Event> PendingEvents;  // user-interface thread only
extern bool SuppressTextEvents;

Control* FindControl(int control);
int ControlNumberOf(HWND hwnd);
void PushEvent(EventKind kind, int control);
// Answers WM_GETOBJECT for the control (accessibility_win32.cpp).
void ServeAccessibility(int number, Control& control);
void ServeWindowAccessibility(HWND window);  // the main window's frame object
// Tells assistive tools the percentage a surface shows now; from any thread.
void AnnounceSurfaceValue(Control& control, LONG percent);

// The words a surface shows with its value (SetDrawingWords); any thread.
std::wstring SurfaceWords(Control& control);

// Dispatches one message the way the program's loop does (dialog keys first).
void DispatchUiMessage(MSG& msg);

// ---- text ------------------------------------------------------------------

std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);
std::string Utf8(const wchar_t* wide, int length);
std::wstring WindowTextOf(HWND hwnd);
// What a list view's cell holds: its shown text.
std::wstring ListItemText(HWND list, int item, int column);
// A task list's notifications (its rows' texts and check boxes); true when handled, with `result`.
bool HandleTaskListNotify(Control& list, NMHDR* header, LRESULT& result);
// The marks and tips of a row that has gone (Control::extras).
void ForgetRowExtras(LPARAM id);

// The header of a top-down DIB of `bitCount` bits per pixel.
BITMAPINFO TopDownBitmapInfo(int width, int height, int bitCount);

// ---- running on the user-interface thread -----------------------------------

bool IsUiThread();
void RunOnUiThread(void (*routine)(void*), void* data);

// Runs `work` on the user-interface thread and gives its result: directly when
// called there, otherwise as a request that waits until it is served.
template <class Work>
auto OnUi(Work work) -> decltype(work()) {
    using Result = decltype(work());
    if (IsUiThread() || !RequestWindow) return work();
    if constexpr (std::is_void_v<Result>) {
        RunOnUiThread([](void* data) { (*static_cast<Work*>(data))(); }, &work);
    } else {
        struct Call {
            Work* work;
            Result result;
        } call{&work, Result{}};
        RunOnUiThread([](void* data) {
            Call* c = static_cast<Call*>(data);
            c->result = (*c->work)();
        }, &call);
        return call.result;
    }
}

// File dialogs left behind at a close request, their threads stuck in the
// kernel (extras_win32.cpp): asks the system to give up their reads; true
// when any is still there.
bool CancelLeftDialogs();

// Whether a file dialog left behind at a close request is still there, its
// window owned by the main window.
bool DialogsLeftBehind();

// What a task list row's mark is called ("matches", ...); empty for none
// (extras_win32.cpp).
std::wstring RowMarkName(HWND list, int item);

// ---- folder views (folder_views_win32.cpp) ---------------------------------

void InitFolderTree(Control& control);
std::string FolderTreePath(Control& control);
// Handles a notification of a folder tree or file list; true when handled,
// with the window procedure's result in `result`.
bool HandleFolderViewNotify(Control& control, NMHDR* header, LRESULT& result);
// Starts reading a folder's subfolders on a reader thread, unless they are
// read or being read; they are put in the tree when the read comes back.
void ReadTreeChildren(Control& control, HTREEITEM item);
// Reads the subfolders of a folder read before once more (the user opened
// it anew): its items stay as they are, and those made since go in their
// sorted places.
void ReadTreeChildrenAgain(Control& control, HTREEITEM item);
// Reads a folder's subfolders again, for one made since it was first opened.
void RereadTreeChildren(Control& control, HTREEITEM item);
// Whether the item's subfolders are in the tree (or it has gone).
bool AreTreeChildrenRead(Control& control, HTREEITEM item);
std::wstring TreeItemPath(Control& control, HTREEITEM item);
// The child of `item` whose path leads furthest towards `wanted` (ends in
// '\\'), or nullptr.
HTREEITEM ClosestChild(Control& control, HTREEITEM item, const std::wstring& wanted);
// Whether `text` starts with `prefix` (not empty), regardless of case.
bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix);
// A folder path as the tree keeps it: backslashes, ending in one.
std::wstring TreeFolderPath(const std::string& path);
// Selects `folder` (UTF-8) in the tree, opening the folders on the way as
// their reads come in; a later call replaces one under way.
void RevealTreeFolder(Control& control, const std::string& folder);
// Selects the entry `name` of the listed folder and scrolls to it, now or
// once its row is put in.
void RevealFileListEntry(Control& control, const std::wstring& name);
void InitFileList(Control& control);
void ShowFileListFolder(Control& control, const std::wstring& folder);
void HandleFolderChanged(int control, LONG generation);
// Carries out on the user-interface thread what reader threads have found.
void HandleFolderReads();
// Ends the watches; what reads still under way find is dropped.
void StopFolderWatches();

// ---- drawing (drawing_win32.cpp) --------------------------------------------

void InitSurface(Control& control, int width, int height);
void PaintSurface(Control& control, HDC dc);
void PaintImageView(Control& control, HDC dc);
void ReleaseImagesAndSurfaces();
// Ends the drawings the calling thread still has open.
void EndThreadDrawings();

// ---- threads (threads_win32.cpp) --------------------------------------------

// The folder views' reader threads (folder_views_win32.cpp): asks the system
// to give up the reads of those inside one now; true when there are any.
bool CancelBusyReaders();

void ReleaseThreads();
// How many threads started by StartThread are alive now.
int CountLiveThreads();
// How many were alive when GdiplusShutdown, and StopToolkit, last ran; -1
// before it has run.
extern int LiveThreadsAtGdiplusShutdown;
extern int LiveThreadsAtToolkitStop;
// The calling thread's stop mark when it is a thread of ours, else nullptr.
// Once it is set, the thread's requests are refused (it gets ThreadStopped).
volatile LONG* CurrentThreadStopMark();

}  // namespace tk::win32
