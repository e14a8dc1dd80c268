// The folder tree and the file list of the Files tab.
//
// The tree's root is the computer, with its drives and the documents folder
// under the shell's display names; a folder's subfolders are read when it is
// first expanded. The file list shows the files of one folder and watches it
// from a thread of its own, which posts a message when the folder changes.
//
// Folders are read on reader threads, never on the user-interface thread: a
// folder on a hung share or a stalled mount, or one of a hundred thousand
// entries on a slow disk, must not hold the window. What a read finds is
// handed back through our own queue and a posted message, and put in the
// views when the user-interface thread serves it; a read whose folder is no
// longer shown finds nothing to put it in.
#include "platform/win32/backend_win32.h"

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <thread>

namespace tk::win32 {

namespace {

constexpr DWORD RelistSpacingMs = 400;
// How long a tree read waits for the checks of its subfolders before it is
// shown; the subfolders not checked by then keep an expand button for now.
constexpr auto SubfolderChecksWait = std::chrono::milliseconds(150);
constexpr auto SubfolderMarksSpacing = std::chrono::milliseconds(100);
// Rows put into the file list at a time; the rest follow on a timer, after
// the user's input and painting.
constexpr std::size_t RowsAtOnce = 2000;
constexpr UINT_PTR FillTimerBase = 0x5100;

// ---- reads off the user-interface thread -------------------------------------

// Results on their way to the user-interface thread. Never freed: a reader
// blocked in a read that does not return may outlive the toolkit, and then
// still finds the queue where it left it.
struct Deliveries {
    std::mutex lock;
    std::vector<std::function<void()>> waiting;
    HWND window = nullptr;  // null until the folder views start and once they stop
    bool posted = false;
};
Deliveries& Delivered() {
    static Deliveries* deliveries = new Deliveries;
    return *deliveries;
}

void OpenDeliveries() {
    std::lock_guard<std::mutex> hold(Delivered().lock);
    Delivered().window = RequestWindow;
}

// From any thread: `work` runs on the user-interface thread when it next
// serves messages, or never once the views have stopped.
void DeliverToUi(std::function<void()> work) {
    Deliveries& deliveries = Delivered();
    std::lock_guard<std::mutex> hold(deliveries.lock);
    if (!deliveries.window) return;
    deliveries.waiting.push_back(std::move(work));
    if (!deliveries.posted) deliveries.posted = PostMessageW(deliveries.window, FolderReadMessage, 0, 0) != FALSE;
}

// The reader threads inside a read now, by a handle of their own, so that
// the process's end can cancel a read that hangs and not wait for it. Never
// freed: a reader may outlive the views.
struct BusyReaders {
    std::mutex lock;
    std::set<HANDLE> threads;
};
BusyReaders& Busy() {
    static BusyReaders* busy = new BusyReaders;
    return *busy;
}

// The body of a reader thread: registers the thread as busy, runs the read,
// and unregisters it.
DWORD WINAPI RunRead(void* data) {
    std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(data));
    HANDLE self = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE,
                        DUPLICATE_SAME_ACCESS)) {
        std::lock_guard<std::mutex> hold(Busy().lock);
        Busy().threads.insert(self);
    }
    try {
        (*work)();
    } catch (...) {
        // A read that fails shows nothing.
    }
    if (self != nullptr) {
        {
            std::lock_guard<std::mutex> hold(Busy().lock);
            Busy().threads.erase(self);
        }
        CloseHandle(self);
    }
    return 0;
}

// A thread of its own for each read: a read may never come back, and must
// not hold up the reads after it. Started by the system's own call, not a
// detached std::thread: the threads library of this tool chain can hand a
// thread detached at once a start record that is already gone.
void ReadOffUi(std::function<void()> work) {
    auto* data = new (std::nothrow) std::function<void()>(std::move(work));
    if (data == nullptr) return;  // no memory: the folder stays unread
    HANDLE thread = CreateThread(nullptr, 0, RunRead, data, 0, nullptr);
    if (thread == nullptr) {
        delete data;  // no thread to be had: the folder stays unread
        return;
    }
    CloseHandle(thread);
}

bool IsDotEntry(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

// Folders the shell keeps out of sight (hidden system folders such as the
// recycle bin) are not shown in the tree.
bool IsShownFolder(const WIN32_FIND_DATAW& data) {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || IsDotEntry(data.cFileName)) return false;
    DWORD protectedFolder = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    return (data.dwFileAttributes & protectedFolder) != protectedFolder;
}

bool HasSubfolders(const std::wstring& folder) {
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileExW((folder + L"*").c_str(), FindExInfoBasic, &data, FindExSearchLimitToDirectories,
                                     nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    do {
        found = IsShownFolder(data);
    } while (!found && FindNextFileW(search, &data));
    FindClose(search);
    return found;
}

std::wstring ShellDisplayName(const std::wstring& path, const std::wstring& fallback) {
    SHFILEINFOW info{};
    if (SHGetFileInfoW(path.c_str(), 0, &info, sizeof info, SHGFI_DISPLAYNAME) && info.szDisplayName[0]) {
        return info.szDisplayName;
    }
    return fallback;
}

std::wstring ComputerDisplayName() {
    std::wstring name = L"Computer";
    LPITEMIDLIST computer = nullptr;
    if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &computer)) && computer) {
        SHFILEINFOW info{};
        if (SHGetFileInfoW(reinterpret_cast<LPCWSTR>(computer), 0, &info, sizeof info, SHGFI_PIDL | SHGFI_DISPLAYNAME) &&
            info.szDisplayName[0]) {
            name = info.szDisplayName;
        }
        CoTaskMemFree(computer);
    }
    return name;
}

std::wstring DocumentsFolder() {
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &path)) && path) {
        folder = path;
        if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    }
    if (path) CoTaskMemFree(path);
    return folder;
}

// `children`: 1 shows an expand button, 0 none.
HTREEITEM InsertTreeItem(Control& control, HTREEITEM parent, const std::wstring& text, const std::wstring& path,
                         int children, HTREEITEM after = TVI_LAST) {
    FolderTreeState& tree = *control.tree;
    tree.nodes.push_back(FolderNode{path, FolderRead::NotRead, nullptr, 0, false, false});
    std::size_t index = tree.nodes.size() - 1;
    TVINSERTSTRUCTW insert{};
    insert.hParent = parent;
    insert.hInsertAfter = after;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN;
    insert.item.pszText = const_cast<wchar_t*>(text.c_str());
    insert.item.lParam = LPARAM(index);
    insert.item.cChildren = children;
    HTREEITEM item = reinterpret_cast<HTREEITEM>(
        SendMessageW(control.hwnd, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
    tree.nodes[index].item = item;
    return item;
}

FolderNode* NodeOf(Control& control, HTREEITEM item) {
    if (!item) return nullptr;
    TVITEMW entry{};
    entry.mask = TVIF_PARAM | TVIF_HANDLE;
    entry.hItem = item;
    if (!SendMessageW(control.hwnd, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&entry))) return nullptr;
    std::size_t index = std::size_t(entry.lParam);
    return index < control.tree->nodes.size() ? &control.tree->nodes[index] : nullptr;
}

void SetItemChildren(Control& control, HTREEITEM item, int children) {
    TVITEMW entry{};
    entry.mask = TVIF_CHILDREN | TVIF_HANDLE;
    entry.hItem = item;
    entry.cChildren = children;
    SendMessageW(control.hwnd, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&entry));
}

// The tree node `node` of the folder tree `control` while it is still
// waiting for the read of generation `generation`; else nullptr.
FolderNode* WaitingNode(int control, std::size_t node, LONG generation) {
    Control* target = FindControl(control);
    if (!target || target->kind != Kind::FolderTree || !target->tree) return nullptr;
    std::vector<FolderNode>& nodes = target->tree->nodes;
    if (node >= nodes.size() || !nodes[node].item || nodes[node].generation != generation) return nullptr;
    return &nodes[node];
}

// Whether each of `paths` holds a shown folder, asked on a reader thread.
// What is known after a short wait goes into the tree with the subfolders
// (so that it fills with its expand buttons right); the rest follows as it
// comes.
struct SubfolderChecks {
    std::mutex lock;
    std::condition_variable progress;
    std::vector<int> has;  // -1 while not known
    std::size_t known = 0;
    bool listed = false;   // the subfolders have gone to the tree
};

void DeliverSubfolderMarks(int control, std::size_t node, LONG generation, std::vector<std::wstring> paths,
                           std::vector<int> has) {
    DeliverToUi([control, node, generation, paths = std::move(paths), has = std::move(has)] {
        FolderNode* parent = WaitingNode(control, node, generation);
        if (!parent || parent->read != FolderRead::Read) return;
        Control& tree = *FindControl(control);
        HTREEITEM item = parent->item;
        std::map<std::wstring, int> marks;
        for (std::size_t i = 0; i < paths.size(); ++i) marks[paths[i]] = has[i];
        for (HTREEITEM child = reinterpret_cast<HTREEITEM>(
                 SendMessageW(tree.hwnd, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)));
             child; child = reinterpret_cast<HTREEITEM>(
                        SendMessageW(tree.hwnd, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(child)))) {
            FolderNode* shown = NodeOf(tree, child);
            if (!shown || shown->read != FolderRead::NotRead) continue;
            auto mark = marks.find(shown->path);
            if (mark != marks.end()) SetItemChildren(tree, child, mark->second);
        }
    });
}

void CheckSubfolders(int control, std::size_t node, LONG generation, const std::vector<std::wstring>& paths,
                     const std::shared_ptr<SubfolderChecks>& checks) {
    std::vector<std::wstring> marked;
    std::vector<int> has;
    auto lastSent = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        int found = HasSubfolders(paths[i]) ? 1 : 0;
        bool listed;
        {
            std::lock_guard<std::mutex> hold(checks->lock);
            checks->has[i] = found;
            ++checks->known;
            listed = checks->listed;
        }
        checks->progress.notify_all();
        if (!listed) continue;
        marked.push_back(paths[i]);
        has.push_back(found);
        auto now = std::chrono::steady_clock::now();
        if (now - lastSent >= SubfolderMarksSpacing || i + 1 == paths.size()) {
            DeliverSubfolderMarks(control, node, generation, std::move(marked), std::move(has));
            marked.clear();
            has.clear();
            lastSent = now;
        }
    }
}

void ContinueReveal(Control& control);

HTREEITEM FirstChild(Control& tree, HTREEITEM item) {
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree.hwnd, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)));
}

HTREEITEM NextSibling(Control& tree, HTREEITEM item) {
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree.hwnd, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)));
}

// Puts the subfolders that a folder's new read found and its item lacks in
// their sorted places: the listing is walked beside the children, and each
// new name goes right after the one before it.
void PutNewTreeChildren(Control& tree, HTREEITEM item, const std::vector<std::wstring>& names,
                        const std::vector<std::wstring>& paths, const std::vector<int>& has) {
    std::set<std::wstring> present;
    for (HTREEITEM child = FirstChild(tree, item); child; child = NextSibling(tree, child))
        present.insert(TreeItemPath(tree, child));
    HTREEITEM after = TVI_FIRST;
    HTREEITEM next = FirstChild(tree, item);  // the first child not yet passed
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (present.count(paths[i]) == 0) {
            // The node vector grows here; nothing of it is held across.
            after = InsertTreeItem(tree, item, names[i], paths[i], has[i] == 0 ? 0 : 1, after);
            continue;
        }
        while (next && TreeItemPath(tree, next) != paths[i]) next = NextSibling(tree, next);
        if (next) {
            after = next;
            next = NextSibling(tree, next);
        }
    }
    if (!names.empty()) SetItemChildren(tree, item, 1);
}

// Puts the subfolders a read found under their folder's item.
void PutTreeChildren(int control, std::size_t node, LONG generation, const std::vector<std::wstring>& names,
                     const std::vector<std::wstring>& paths, const std::vector<int>& has) {
    FolderNode* parent = WaitingNode(control, node, generation);
    if (parent && parent->read == FolderRead::Read && parent->readingAgain) {
        parent->readingAgain = false;
        PutNewTreeChildren(*FindControl(control), parent->item, names, paths, has);
        return;
    }
    if (!parent || parent->read != FolderRead::Reading) return;
    Control& tree = *FindControl(control);
    HTREEITEM item = parent->item;
    parent->read = FolderRead::Read;
    bool expand = parent->expandWanted;
    parent->expandWanted = false;
    // The node vector grows below: `parent` is not used after this.
    for (std::size_t i = 0; i < names.size(); ++i) InsertTreeItem(tree, item, names[i], paths[i], has[i] == 0 ? 0 : 1);
    if (names.empty()) {
        SetItemChildren(tree, item, 0);
    } else if (expand) {
        SendMessageW(tree.hwnd, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
    }
    ContinueReveal(tree);
}

// Opens the folders on the way down to the folder to reveal, as far as
// their reads are in, and selects it once it is reached (which raises the
// tree's event). A folder on the way that is not there ends it.
void ContinueReveal(Control& control) {
    FolderTreeState& tree = *control.tree;
    if (tree.reveal.empty()) return;
    const std::wstring wanted = tree.reveal;
    HTREEITEM item = tree.root;
    while (item) {
        std::wstring itemPath = TreeItemPath(control, item);
        if (itemPath.size() == wanted.size() && StartsWithNoCase(wanted, itemPath)) break;
        FolderNode* node = NodeOf(control, item);
        if (!node) {
            item = nullptr;
            break;
        }
        if (node->read != FolderRead::Read) {
            node->expandWanted = true;
            ReadTreeChildren(control, item);
            return;  // on when its subfolders are in
        }
        SendMessageW(control.hwnd, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
        item = ClosestChild(control, item, wanted);
    }
    tree.reveal.clear();
    if (!item) return;
    HTREEITEM selected = reinterpret_cast<HTREEITEM>(SendMessageW(control.hwnd, TVM_GETNEXTITEM, TVGN_CARET, 0));
    const std::size_t before = PendingEvents.size();
    SendMessageW(control.hwnd, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
    SendMessageW(control.hwnd, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
    // Selecting the folder shown already changes nothing; it is shown again.
    if (selected == item || PendingEvents.size() == before)
        PushEvent(EventKind::TreeEvent, ControlNumberOf(control.hwnd));
}

// Reads the shown subfolders of `folder`, sorted without regard to case, on a
// reader thread, and checks each of them for subfolders on another.
void StartTreeRead(int control, std::size_t node, LONG generation, const std::wstring& folder) {
    ReadOffUi([control, node, generation, folder] {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW data;
        HANDLE search = FindFirstFileExW((folder + L"*").c_str(), FindExInfoBasic, &data,
                                         FindExSearchLimitToDirectories, nullptr, 0);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                if (IsShownFolder(data)) names.push_back(data.cFileName);
            } while (FindNextFileW(search, &data));
            FindClose(search);
        }
        std::sort(names.begin(), names.end(),
                  [](const std::wstring& a, const std::wstring& b) { return lstrcmpiW(a.c_str(), b.c_str()) < 0; });
        std::vector<std::wstring> paths;
        for (const std::wstring& name : names) paths.push_back(folder + name + L"\\");
        auto checks = std::make_shared<SubfolderChecks>();
        checks->has.assign(names.size(), -1);
        if (!paths.empty())
            ReadOffUi([control, node, generation, paths, checks] {
                CheckSubfolders(control, node, generation, paths, checks);
            });
        std::vector<int> has;
        {
            std::unique_lock<std::mutex> hold(checks->lock);
            checks->progress.wait_for(hold, SubfolderChecksWait, [&] { return checks->known == checks->has.size(); });
            has = checks->has;
            checks->listed = true;
        }
        DeliverToUi([control, node, generation, names = std::move(names), paths = std::move(paths),
                     has = std::move(has)] { PutTreeChildren(control, node, generation, names, paths, has); });
    });
}

// Whether a top folder holds others, asked once at the start.
void CheckTopFolder(Control& control, HTREEITEM item) {
    FolderNode* node = NodeOf(control, item);
    if (!node) return;
    int number = ControlNumberOf(control.hwnd);
    std::size_t index = std::size_t(node - control.tree->nodes.data());
    ReadOffUi([number, index, path = node->path] {
        bool has = HasSubfolders(path);
        DeliverToUi([number, index, has] {
            FolderNode* top = WaitingNode(number, index, 0);
            if (top && top->read == FolderRead::NotRead) SetItemChildren(*FindControl(number), top->item, has ? 1 : 0);
        });
    });
}

// ---- file list ---------------------------------------------------------------

enum FileColumn { NameColumn, SizeColumn, TypeColumn, ModifiedColumn };

std::wstring FileTypeName(const std::wstring& name) {
    static std::map<std::wstring, std::wstring> byExtension;
    std::size_t dot = name.rfind(L'.');
    std::wstring extension = dot == std::wstring::npos ? std::wstring() : name.substr(dot);
    CharLowerBuffW(extension.data(), DWORD(extension.size()));
    auto found = byExtension.find(extension);
    if (found != byExtension.end()) return found->second;
    SHFILEINFOW info{};
    std::wstring type;
    if (SHGetFileInfoW(name.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                       SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES)) {
        type = info.szTypeName;
    }
    if (type.empty()) type = extension.empty() ? L"File" : extension.substr(1) + L" File";
    byExtension[extension] = type;
    return type;
}

std::wstring SizeText(ULONGLONG bytes) {
    // In kilobytes, rounded up, as the system's file views show it.
    ULONGLONG kilobytes = (bytes + 1023) / 1024;
    std::wstring digits = std::to_wstring(kilobytes);
    std::wstring grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += L',';
        grouped += digits[i];
    }
    return grouped + L" KB";
}

std::wstring ModifiedText(const FILETIME& modified) {
    FILETIME local;
    SYSTEMTIME time;
    if (!FileTimeToLocalFileTime(&modified, &local) || !FileTimeToSystemTime(&local, &time)) return std::wstring();
    wchar_t date[80] = L"";
    wchar_t clock[80] = L"";
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, date, 80);
    GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, clock, 80);
    return std::wstring(date) + L" " + clock;
}

int CompareEntries(const FileEntry& a, const FileEntry& b, int column) {
    switch (column) {
    case SizeColumn:
        if (a.size != b.size) return a.size < b.size ? -1 : 1;
        break;
    case TypeColumn: {
        int order = lstrcmpiW(a.type.c_str(), b.type.c_str());
        if (order != 0) return order;
        break;
    }
    case ModifiedColumn: {
        int order = CompareFileTime(&a.modified, &b.modified);
        if (order != 0) return order;
        break;
    }
    default:
        break;
    }
    return lstrcmpiW(a.name.c_str(), b.name.c_str());
}

int CALLBACK CompareListItems(LPARAM first, LPARAM second, LPARAM sort) {
    FileListState& state = *reinterpret_cast<FileListState*>(sort);
    int order = CompareEntries(state.entries[std::size_t(first)], state.entries[std::size_t(second)],
                               state.sortColumn);
    return state.sortDescending ? -order : order;
}

void ShowSortArrow(Control& control) {
    HWND header = reinterpret_cast<HWND>(SendMessageW(control.hwnd, LVM_GETHEADER, 0, 0));
    if (!header) return;
    int count = int(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
    for (int column = 0; column < count; ++column) {
        HDITEMW item{};
        item.mask = HDI_FORMAT;
        SendMessageW(header, HDM_GETITEMW, WPARAM(column), reinterpret_cast<LPARAM>(&item));
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        if (column == control.files->sortColumn) item.fmt |= control.files->sortDescending ? HDF_SORTDOWN : HDF_SORTUP;
        SendMessageW(header, HDM_SETITEMW, WPARAM(column), reinterpret_cast<LPARAM>(&item));
    }
}

void SetCell(HWND list, int item, int column, const std::wstring& text) {
    LVITEMW entry{};
    entry.iSubItem = column;
    entry.pszText = const_cast<wchar_t*>(text.c_str());
    SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(item), reinterpret_cast<LPARAM>(&entry));
}

// The names of the selected entries.
std::set<std::wstring> SelectedNames(Control& control) {
    std::set<std::wstring> names;
    int item = -1;
    while ((item = int(SendMessageW(control.hwnd, LVM_GETNEXTITEM, WPARAM(item), LVNI_SELECTED))) >= 0) {
        LVITEMW entry{};
        entry.mask = LVIF_PARAM;
        entry.iItem = item;
        if (SendMessageW(control.hwnd, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&entry)) &&
            std::size_t(entry.lParam) < control.files->entries.size())
            names.insert(control.files->entries[std::size_t(entry.lParam)].name);
    }
    return names;
}

// Every file of a folder, hidden ones too, sorted by name; on a reader thread.
std::vector<FileEntry> ReadFileEntries(const std::wstring& folder) {
    std::vector<FileEntry> entries;
    WIN32_FIND_DATAW data;
    HANDLE search =
        FindFirstFileExW((folder + L"*.*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            ULONGLONG size = (ULONGLONG(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            entries.push_back(FileEntry{data.cFileName, size, std::wstring(), data.ftLastWriteTime});
        } while (FindNextFileW(search, &data));
        FindClose(search);
    }
    std::sort(entries.begin(), entries.end(),
              [](const FileEntry& a, const FileEntry& b) { return CompareEntries(a, b, NameColumn) < 0; });
    return entries;
}

// Empties the list; the next listing is sorted by name.
void ClearRows(Control& control) {
    FileListState& state = *control.files;
    SendMessageW(control.hwnd, LVM_DELETEALLITEMS, 0, 0);
    state.entries.clear();
    state.keep.clear();
    state.filled = 0;
    state.sortColumn = NameColumn;
    state.sortDescending = false;
    ShowSortArrow(control);
}

void CALLBACK FillTimer(HWND window, UINT, UINT_PTR id, DWORD);

// Puts the next rows of the listing into the list; the files named in
// `keep` are selected as their rows come. The rest follow on a timer, which
// comes after the user's input and painting.
void FillRows(Control& control) {
    FileListState& state = *control.files;
    HWND list = control.hwnd;
    std::size_t end = std::min(state.entries.size(), state.filled + RowsAtOnce);
    if (state.filled >= end) return;
    int revealed = -1;
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    for (std::size_t i = state.filled; i < end; ++i) {
        FileEntry& entry = state.entries[i];
        entry.type = FileTypeName(entry.name);
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
        item.iItem = int(i);
        item.pszText = entry.name.data();
        item.lParam = LPARAM(i);
        item.stateMask = LVIS_SELECTED;
        item.state = state.keep.count(entry.name) != 0 ? LVIS_SELECTED : 0;
        int index = int(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        if (index < 0) continue;
        if (!state.reveal.empty() && entry.name == state.reveal) {
            state.reveal.clear();
            revealed = index;
        }
        SetCell(list, index, SizeColumn, SizeText(entry.size));
        SetCell(list, index, TypeColumn, entry.type);
        SetCell(list, index, ModifiedColumn, ModifiedText(entry.modified));
    }
    state.filled = end;
    if (revealed >= 0) {
        SendMessageW(list, LVM_ENSUREVISIBLE, WPARAM(revealed), FALSE);
        SetFocus(list);  // the file shows as the one in hand, as it does when chosen
    }
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    RedrawWindow(list, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
    if (end < state.entries.size() && RequestWindow)
        SetTimer(RequestWindow, FillTimerBase + UINT_PTR(ControlNumberOf(list)), USER_TIMER_MINIMUM, FillTimer);
}

void CALLBACK FillTimer(HWND window, UINT, UINT_PTR id, DWORD) {
    KillTimer(window, id);
    Control* target = FindControl(int(id - FillTimerBase));
    if (target && target->kind == Kind::FileList) FillRows(*target);
}

void ApplyListing(int control, LONG generation, const std::shared_ptr<std::vector<FileEntry>>& entries);

// Starts reading the list's folder on a reader thread, unless a read of it
// is under way; then it is read again once that one is in.
void StartListing(Control& control) {
    FileListState& state = *control.files;
    if (state.folder.empty()) return;
    if (state.reading) {
        state.stale = true;
        return;
    }
    state.reading = true;
    state.stale = false;
    int number = ControlNumberOf(control.hwnd);
    ReadOffUi([number, generation = state.generation, folder = state.folder] {
        auto entries = std::make_shared<std::vector<FileEntry>>(ReadFileEntries(folder));
        DeliverToUi([number, generation, entries] { ApplyListing(number, generation, entries); });
    });
}

// Shows what a read of the folder found, sorted by name; the files still
// there stay selected.
void ApplyListing(int control, LONG generation, const std::shared_ptr<std::vector<FileEntry>>& entries) {
    Control* target = FindControl(control);
    if (!target || target->kind != Kind::FileList) return;
    FileListState& state = *target->files;
    // A read of a folder no longer shown is old news.
    if (generation != state.generation) return;
    state.reading = false;
    std::set<std::wstring> keep = SelectedNames(*target);
    if (!state.reveal.empty()) keep.insert(state.reveal);
    ClearRows(*target);
    state.entries = std::move(*entries);
    state.keep = std::move(keep);
    SendMessageW(target->hwnd, LVM_SETITEMCOUNT, WPARAM(state.entries.size()), 0);
    FillRows(*target);
    if (state.stale) StartListing(*target);
}

DWORD WINAPI WatchFolder(LPVOID parameter) {
    FolderWatch& watch = *static_cast<FolderWatch*>(parameter);
    HANDLE change = INVALID_HANDLE_VALUE;
    LONG generation = 0;
    for (;;) {
        HANDLE handles[2] = {watch.wake, change};
        DWORD count = change == INVALID_HANDLE_VALUE ? 1 : 2;
        DWORD woken = WaitForMultipleObjects(count, handles, FALSE, INFINITE);
        if (woken == WAIT_OBJECT_0) {
            EnterCriticalSection(&watch.lock);
            bool quit = watch.quit;
            std::wstring folder = watch.folder;
            generation = watch.generation;
            LeaveCriticalSection(&watch.lock);
            if (change != INVALID_HANDLE_VALUE) FindCloseChangeNotification(change);
            change = INVALID_HANDLE_VALUE;
            if (quit) break;
            if (!folder.empty()) {
                change = FindFirstChangeNotificationW(
                    folder.c_str(), FALSE,
                    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_ATTRIBUTES |
                        FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE);
            }
        } else if (woken == WAIT_OBJECT_0 + 1) {
            // One relisting at a time: a burst of changes asks only once more.
            if (InterlockedExchange(&watch.relistPending, 1) == 0) {
                PostMessageW(watch.notify, FolderChangedMessage, WPARAM(watch.control), LPARAM(generation));
            }
            if (!FindNextChangeNotification(change)) {
                FindCloseChangeNotification(change);
                change = INVALID_HANDLE_VALUE;
            }
            // A folder that changes all the time (a log folder) is listed at
            // most a few times a second; a new folder or the end is not held.
            if (WaitForSingleObject(watch.wake, RelistSpacingMs) == WAIT_OBJECT_0) SetEvent(watch.wake);
        } else {
            break;
        }
    }
    if (change != INVALID_HANDLE_VALUE) FindCloseChangeNotification(change);
    return 0;
}

std::vector<FolderWatch*> Watches;

}  // namespace

// ---- folder tree -----------------------------------------------------------

void InitFolderTree(Control& control) {
    control.tree = std::make_unique<FolderTreeState>();
    OpenDeliveries();
    HTREEITEM root = InsertTreeItem(control, TVI_ROOT, ComputerDisplayName(), std::wstring(), 1);
    control.tree->root = root;
    control.tree->nodes[0].read = FolderRead::Read;

    DWORD drives = GetLogicalDrives();
    for (int letter = 0; letter < 26; ++letter) {
        if (!(drives & (1u << letter))) continue;
        std::wstring path = std::wstring(1, wchar_t(L'A' + letter)) + L":\\";
        HTREEITEM drive = InsertTreeItem(control, root, ShellDisplayName(path, path.substr(0, 2)), path, 1);
        // A disc, a removable or a network drive is not read before the user
        // opens it: a drive without its medium would keep a reader waiting.
        // It shows an expand button until then, which goes if nothing is there.
        if (GetDriveTypeW(path.c_str()) == DRIVE_FIXED) CheckTopFolder(control, drive);
    }
    std::wstring documents = DocumentsFolder();
    if (!documents.empty()) {
        HTREEITEM item = InsertTreeItem(
            control, root, ShellDisplayName(documents.substr(0, documents.size() - 1), L"Documents"), documents, 1);
        CheckTopFolder(control, item);
    }
    SendMessageW(control.hwnd, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root));
}

void ReadTreeChildren(Control& control, HTREEITEM item) {
    FolderNode* node = NodeOf(control, item);
    if (!node || node->read != FolderRead::NotRead) return;
    node->read = FolderRead::Reading;
    node->readingAgain = false;
    ++node->generation;
    StartTreeRead(ControlNumberOf(control.hwnd), std::size_t(node - control.tree->nodes.data()), node->generation,
                  node->path);
}

void ReadTreeChildrenAgain(Control& control, HTREEITEM item) {
    // The root's children are the drives, which do not come and go here.
    FolderNode* node = NodeOf(control, item);
    if (!node || node->read != FolderRead::Read || node->readingAgain || item == control.tree->root) return;
    node->readingAgain = true;
    // The same generation: a read from scratch that starts meanwhile makes
    // this one's answer stale.
    StartTreeRead(ControlNumberOf(control.hwnd), std::size_t(node - control.tree->nodes.data()), node->generation,
                  node->path);
}

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
    if (prefix.empty() || prefix.size() > text.size()) return false;
    return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, text.c_str(), int(prefix.size()), prefix.c_str(),
                          int(prefix.size())) == CSTR_EQUAL;
}

std::wstring TreeFolderPath(const std::string& path) {
    std::wstring folder = Wide(path);
    for (wchar_t& c : folder) {
        if (c == L'/') c = L'\\';
    }
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    return folder;
}

HTREEITEM ClosestChild(Control& control, HTREEITEM item, const std::wstring& wanted) {
    HWND tree = control.hwnd;
    HTREEITEM best = nullptr;
    std::size_t bestLength = 0;
    for (HTREEITEM child = reinterpret_cast<HTREEITEM>(
             SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)));
         child;
         child = reinterpret_cast<HTREEITEM>(
             SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(child)))) {
        std::wstring childPath = TreeItemPath(control, child);
        if (StartsWithNoCase(wanted, childPath) && childPath.size() > bestLength) {
            best = child;
            bestLength = childPath.size();
        }
    }
    return best;
}

void RevealTreeFolder(Control& control, const std::string& folder) {
    control.tree->reveal = TreeFolderPath(folder);
    ContinueReveal(control);
}

void RevealFileListEntry(Control& control, const std::wstring& name) {
    FileListState& state = *control.files;
    for (std::size_t i = 0; i < state.filled; ++i) {
        if (state.entries[i].name != name) continue;
        LVFINDINFOW find{};
        find.flags = LVFI_PARAM;
        find.lParam = LPARAM(i);
        int item = int(SendMessageW(control.hwnd, LVM_FINDITEMW, WPARAM(-1), reinterpret_cast<LPARAM>(&find)));
        if (item < 0) break;
        LVITEMW entry{};
        entry.state = LVIS_SELECTED | LVIS_FOCUSED;
        entry.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(control.hwnd, LVM_SETITEMSTATE, WPARAM(item), reinterpret_cast<LPARAM>(&entry));
        SendMessageW(control.hwnd, LVM_ENSUREVISIBLE, WPARAM(item), FALSE);
        SetFocus(control.hwnd);
        return;
    }
    // Not put in yet: selected when its row comes, from this listing or the
    // one under way.
    state.reveal = name;
    state.keep.insert(name);
}

void RereadTreeChildren(Control& control, HTREEITEM item) {
    // The root's children are the drives, which do not come and go here.
    FolderNode* node = NodeOf(control, item);
    if (!node || item == control.tree->root) return;
    bool expanded =
        (SendMessageW(control.hwnd, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
    HTREEITEM child;
    while ((child = reinterpret_cast<HTREEITEM>(
                SendMessageW(control.hwnd, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item))))) {
        SendMessageW(control.hwnd, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(child));
    }
    node = NodeOf(control, item);
    if (!node) return;
    node->read = FolderRead::NotRead;
    node->expandWanted = node->expandWanted || expanded;
    ReadTreeChildren(control, item);
}

bool AreTreeChildrenRead(Control& control, HTREEITEM item) {
    FolderNode* node = NodeOf(control, item);
    return !node || !node->item || node->read == FolderRead::Read;
}

std::wstring TreeItemPath(Control& control, HTREEITEM item) {
    FolderNode* node = NodeOf(control, item);
    return node ? node->path : std::wstring();
}

std::string FolderTreePath(Control& control) {
    HTREEITEM selected =
        reinterpret_cast<HTREEITEM>(SendMessageW(control.hwnd, TVM_GETNEXTITEM, TVGN_CARET, 0));
    return Utf8(TreeItemPath(control, selected));
}

bool HandleFolderViewNotify(Control& control, NMHDR* header, LRESULT& result) {
    int number = ControlNumberOf(control.hwnd);
    result = 0;
    if (control.kind == Kind::FolderTree) {
        switch (header->code) {
        case TVN_DELETEITEMW:
        case TVN_DELETEITEMA: {
            // Both forms share the item layout up to the fields read here.
            // What reads of the folder find later has nowhere to go.
            NMTREEVIEWW* change = reinterpret_cast<NMTREEVIEWW*>(header);
            std::size_t index = std::size_t(change->itemOld.lParam);
            if (index < control.tree->nodes.size() && control.tree->nodes[index].item == change->itemOld.hItem)
                control.tree->nodes[index].item = nullptr;
            return true;
        }
        case TVN_ITEMEXPANDINGW:
        case TVN_ITEMEXPANDINGA: {
            NMTREEVIEWW* change = reinterpret_cast<NMTREEVIEWW*>(header);
            if (FolderNode* node = NodeOf(control, change->itemNew.hItem)) {
                // Opened while its subfolders are read: it opens when they come.
                if (node->read != FolderRead::Read) node->expandWanted = (change->action & TVE_EXPAND) != 0;
            }
            if (change->action & TVE_EXPAND) {
                // Opened anew, a folder read before is read again: the tree
                // shows the subfolders made since without being rebuilt.
                ReadTreeChildrenAgain(control, change->itemNew.hItem);
                ReadTreeChildren(control, change->itemNew.hItem);
            }
            return true;
        }
        case NM_CLICK:
        case NM_RCLICK:
        case NM_DBLCLK:
        case TVN_SELCHANGEDW:
        case TVN_SELCHANGEDA:
        case TVN_BEGINDRAGW:
        case TVN_BEGINDRAGA:
            PushEvent(EventKind::TreeEvent, number);
            return true;
        default:
            return false;
        }
    }
    if (control.kind == Kind::FileList && header->code == LVN_COLUMNCLICK) {
        NMLISTVIEW* click = reinterpret_cast<NMLISTVIEW*>(header);
        FileListState& state = *control.files;
        // Rows still to come are put in first, to be sorted with the others.
        while (state.filled < state.entries.size()) FillRows(control);
        if (click->iSubItem == state.sortColumn) {
            state.sortDescending = !state.sortDescending;
        } else {
            state.sortColumn = click->iSubItem;
            state.sortDescending = false;
        }
        SendMessageW(control.hwnd, LVM_SORTITEMS, reinterpret_cast<WPARAM>(&state),
                     reinterpret_cast<LPARAM>(&CompareListItems));
        ShowSortArrow(control);
        return true;
    }
    return false;
}

// ---- file list -----------------------------------------------------------

void InitFileList(Control& control) {
    control.files = std::make_unique<FileListState>();
    OpenDeliveries();
    FileListState& state = *control.files;
    state.generation = 0;
    state.reading = false;
    state.stale = false;
    state.filled = 0;
    state.sortColumn = NameColumn;
    state.sortDescending = false;
    DWORD extended = LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP | LVS_EX_DOUBLEBUFFER;
    SendMessageW(control.hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
    const wchar_t* titles[] = {L"Name", L"Size", L"Type", L"Modified"};
    for (int column = 0; column < 4; ++column) {
        LVCOLUMNW entry{};
        entry.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM | LVCF_FMT;
        entry.fmt = column == SizeColumn ? LVCFMT_RIGHT : LVCFMT_LEFT;
        entry.pszText = const_cast<wchar_t*>(titles[column]);
        entry.cx = 100;
        entry.iSubItem = column;
        SendMessageW(control.hwnd, LVM_INSERTCOLUMNW, WPARAM(column), reinterpret_cast<LPARAM>(&entry));
    }
    ShowSortArrow(control);  // by name, as every listing is

    FolderWatch* watch = new FolderWatch{};
    watch->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    InitializeCriticalSection(&watch->lock);
    watch->notify = RequestWindow;
    watch->control = ControlNumberOf(control.hwnd);
    watch->thread = CreateThread(nullptr, 0, WatchFolder, watch, 0, nullptr);
    Watches.push_back(watch);
    state.watch = watch;
}

void ShowFileListFolder(Control& control, const std::wstring& folder) {
    FileListState& state = *control.files;
    std::wstring shown = folder;
    if (!shown.empty()) {
        if (shown.back() != L'\\' && shown.back() != L'/') shown += L'\\';
        CharUpperBuffW(shown.data(), 1);  // the drive letter
    }
    state.folder = shown;
    state.reveal.clear();
    ++state.generation;
    if (FolderWatch* watch = state.watch) {
        EnterCriticalSection(&watch->lock);
        watch->folder = shown;
        watch->generation = state.generation;
        LeaveCriticalSection(&watch->lock);
        SetEvent(watch->wake);
    }
    // Nothing of the folder before shows while the new one is read, nor
    // does the read of it that may still be under way.
    state.reading = false;
    state.stale = false;
    ClearRows(control);
    StartListing(control);
}

void HandleFolderChanged(int control, LONG generation) {
    Control* target = FindControl(control);
    if (!target || target->kind != Kind::FileList) return;
    FileListState& state = *target->files;
    if (state.watch) InterlockedExchange(&state.watch->relistPending, 0);
    // A change of a folder no longer shown is old news.
    if (generation != state.generation) return;
    StartListing(*target);
}

void HandleFolderReads() {
    std::vector<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> hold(Delivered().lock);
        work.swap(Delivered().waiting);
        Delivered().posted = false;
    }
    for (std::function<void()>& done : work) done();
}

void StopFolderWatches() {
    std::vector<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> hold(Delivered().lock);
        Delivered().window = nullptr;
        Delivered().posted = false;
        dropped.swap(Delivered().waiting);
    }
    for (FolderWatch* watch : Watches) {
        EnterCriticalSection(&watch->lock);
        watch->quit = true;
        LeaveCriticalSection(&watch->lock);
        SetEvent(watch->wake);
        if (watch->thread) {
            WaitForSingleObject(watch->thread, INFINITE);
            CloseHandle(watch->thread);
        }
        CloseHandle(watch->wake);
        DeleteCriticalSection(&watch->lock);
        delete watch;
    }
    Watches.clear();
    for (auto& [number, control] : Controls) {
        if (control.files) control.files->watch = nullptr;
    }
}

bool CancelBusyReaders() {
    std::lock_guard<std::mutex> hold(Busy().lock);
    for (HANDLE thread : Busy().threads) CancelSynchronousIo(thread);
    return !Busy().threads.empty();
}

}  // namespace tk::win32
