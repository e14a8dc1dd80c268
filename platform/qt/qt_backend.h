// What the files of the Qt backend share among themselves: the control table,
// the program's event queue and the way other threads reach the
// user-interface thread. Nothing outside platform/qt includes this.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/toolkit.h"

class QAbstractButton;
class QTableView;

class QButtonGroup;
class QFileSystemWatcher;
class QSocketNotifier;
class QTableWidget;
class QTreeWidget;

namespace tk::qt {

// An inotify descriptor, closed when the last one holding it lets go.
struct InotifyDescriptor {
    int descriptor = -1;
    ~InotifyDescriptor();
};

enum class ControlKind {
    Container,
    ImageView,
    Label,
    TabPanel,
    TextInput,
    RichTextField,
    FolderTree,
    FileList,
    OptionButton,
    PushButton,
    TaskList,
    DrawingSurface,
    Notice,
};

// A drawing surface's own image. A drawing (on any thread) holds `lock`
// while it works on `image`; when it ends, a copy goes to `shown`, which the
// widget paints. The user-interface thread so never waits for a drawing, and
// a thread may hold one open while the user-interface thread paints.
struct SurfaceImage {
    std::mutex lock;
    QImage image;
    std::mutex shownLock;
    QImage shown;
    int value = 0;       // the percentage the open image shows (under lock)
    int shownValue = 0;  // and the one shown (under shownLock), for assistive tools
    std::string words;       // what goes with the value (under lock)
    std::string shownWords;  // and with the one shown (under shownLock): tooltip, accessible value
    int width = 0;   // fixed at creation, readable from any thread
    int height = 0;
    QWidget* widget = nullptr;
};

struct FileListing;

// The folder a file list shows, the watch that keeps it fresh and the reads
// of it under way.
struct FileListState {
    std::string folder;       // as bytes, ending in "/"; "" when the list shows nothing
    std::string shownFolder;  // the folder whose entries the rows hold now
    int sortColumn = 0;
    bool sortAscending = true;
    std::shared_ptr<InotifyDescriptor> watcher;  // shared with the reads that add watches to it
    int watch = -1;                              // the shown folder's watch, -1 when none
    std::set<std::string> reading;               // folders with a read under way
    bool stale = false;                          // the folder changed since its last read began
    bool relistTimed = false;                    // a timer will start the next read
    std::chrono::steady_clock::time_point lastRead;  // when the last read came in
    std::shared_ptr<const FileListing> lastListing;  // what it found
    quint64 fill = 0;  // the listing whose rows are being put in; a new one stops the last
    std::string reveal;  // an entry to select and scroll to once a listing holds it
};

struct Control {
    ControlKind kind;
    QWidget* widget = nullptr;  // the control itself
    QWidget* client = nullptr;  // where children go (containers), else the widget
    FileListState* files = nullptr;
    SurfaceImage* surface = nullptr;
};

// ---- the control table (user-interface thread) ----------------------------

Control* FindControl(int control);
Control* FindControl(int control, ControlKind kind);
void AddControl(int control, ControlKind kind, QWidget* widget);
QWidget* CurrentParent();
QWidget* MainWindow();
int ControlOfWidget(const QWidget* widget);  // -1 when it is none of ours
// A rich-text field (a QTextEdit) that can show a mark (extras_qt.cpp).
QWidget* NewRichTextField(QWidget* parent);

// ---- events -----------------------------------------------------------------

void QueueEvent(EventKind kind, int control);
void QueueEvent(const Event& event);
bool TakeEvent(Event& event);

// ---- the user-interface thread and requests from other threads ----------------

bool OnUiThread();
// Runs `work` on the user-interface thread and waits until it is done.
void RunOnUiThread(const std::function<void()>& work);
template <typename F>
auto OnUi(F work) -> decltype(work()) {
    using Result = decltype(work());
    if (OnUiThread()) return work();
    if constexpr (std::is_void_v<Result>) {
        RunOnUiThread(work);
    } else {
        Result result{};
        RunOnUiThread([&] { result = work(); });
        return result;
    }
}
// Runs `work` on the user-interface thread without waiting for it: for
// operations whose result the caller does not need. Requests of one thread,
// waited for or not, are carried out in the order they were made.
void PostToUiThread(std::function<void()> work);
template <typename F>
void OnUiWithoutWaiting(F work) {
    if (OnUiThread())
        work();
    else
        PostToUiThread(std::function<void()>(std::move(work)));
}
// True while the user-interface thread carries out another thread's request.
bool ServingOtherThread();
// Carries out the requests waiting for the user-interface thread; those of
// a stopped thread are refused.
void ServeRequests();
// The calling thread's stop mark when it is a thread of ours, else nullptr.
// Once the mark is set, the thread's requests are refused.
std::shared_ptr<const std::atomic<bool>> CurrentThreadStopMark();
// Refuses the waiting requests of the thread with this stop mark: they are
// not carried out, and the thread gets ThreadStopped. From any thread.
void RefuseRequests(const std::atomic<bool>* stopMark);
// Wakes the user-interface thread's wait; from any thread.
void WakeUiThread();
// Has the user-interface thread repaint a widget when it next serves
// requests, without waiting for it; from any thread.
void RepaintSoon(QWidget* widget);

// ---- reads from other threads without a request ------------------------------------

// A task list's store (task_rows_qt.h) and an option button's copy of its
// check are read by other threads under a lock instead of waiting for the
// user-interface thread behind whatever it does first. A thread that has sent
// a first-column write without waiting reads by request until that write is
// done, so it always reads its own writes.
std::optional<std::string> CopiedFirstColumnText(int control, int item);
// For a write to `column` sent without waiting from another thread: keep it
// with the request until the request is done (or refused).
std::shared_ptr<void> NotePostedListWrite(int column);
void KeepCheckCopy(int control, QAbstractButton* option);
std::optional<bool> CopiedCheck(int control);

// ---- parts kept in their own files ---------------------------------------------

void CreateFolderTreeWidget(int control, int x, int y, int width, int height);
void CreateFileListWidget(int control, int x, int y, int width, int height);
void CreateTaskListWidget(int control, int x, int y, int width, int height);
// The look and behaviour both report lists share: no row header, rows of one
// height, whole rows selected, no editing, a sunken frame.
void SetUpReportList(QTableView* list, int x, int y, int width, int height);
void CreateSurfaceWidget(int control, int x, int y, int width, int height);
// After the widgets are gone: what a file list and a surface keep besides.
void ReleaseFileList(Control& control);
void ReleaseFolderTree();  // after the folder tree is gone
void ReleaseSurface(Control& control);
void ReleaseThreads();
// How many threads started by StartThread are alive now.
int CountLiveThreads();
// How many were alive when GdiplusShutdown, and StopToolkit, last ran; -1
// before it has run.
extern int LiveThreadsAtGdiplusShutdown;
extern int LiveThreadsAtToolkitStop;
// The selected folder's path as bytes (a name on Linux need not be UTF-8).
std::string FolderTreeText(QTreeWidget* tree);
void SortFileList(Control& control, int column);

// ---- reading folders away from the user-interface thread (folder_reads_qt.cpp) ----

void StartFolderReads();  // with the toolkit
void StopFolderReads();   // results still on their way are dropped
// Runs `work` on a reader thread; from the user-interface thread.
void ReadOffUi(std::function<void()> work);
// How many reader threads are inside a read now (one may be blocked in the
// kernel by a stalled mount): the process's end must not wait for them.
int CountBusyReaders();
// From a reader thread: runs `work` on the user-interface thread when it next
// serves events. Dropped once the toolkit has stopped.
void DeliverToUi(std::function<void()> work);

// Whether the tree shows a folder of this name.
bool IsShownFolderName(const std::string& name);
struct FolderName {
    std::string name;  // as bytes
    QString shown;     // as the tree shows it
};
// The folders the tree shows in `path`, in the tree's order; may block.
std::vector<FolderName> ReadSubfolderNames(const std::string& path);
bool HasSubfolder(const std::string& path);  // may block

struct FileListEntry {
    std::string name;  // as bytes
    QString shown;     // as the list shows it
    qint64 size = 0;
    qint64 modified = 0;  // milliseconds since the epoch
    QString sizeText, type, modifiedText;
};
struct FileListing {
    std::string folder;
    bool readable = false;
    std::vector<FileListEntry> entries;  // sorted by name
    int watch = -1;
};
// The regular files of `path` (links followed), sorted by name; may block.
// The texts of files unchanged since `before` (a listing of the same folder,
// or none) are taken from it.
FileListing ReadFileListing(const std::string& path, std::shared_ptr<const FileListing> before);

// Shows at once what a task list holds back for the end of a display frame.
void ShowHeldRepaints(QWidget* list);
void ShowAllHeldRepaints();
// Changes of a list from another thread are painted with the frame's others.
void HoldRepaintsForAFrame(QWidget* list);
// Closes the drawings the calling thread left open (a thread that ended on
// an exception between BeginDrawing and EndDrawing).
void ReleaseOpenDrawings();

QString FromUtf8(const std::string& text);
std::string ToUtf8(const QString& text);

}  // namespace tk::qt
