// The Win32 backend beyond the window's fixed controls: list context menus
// and Ctrl+C, files dropped on the window, row marks and cell tooltips,
// posted events, and the dialogs.
//
// The task list and its page are subclassed (comctl32's SetWindowSubclass):
// the list for its context menu and Ctrl+C, the page for the list's custom
// drawing and tooltips, the main window for dropped files. A row's mark and
// tooltips live in a record named by the row's item data, so they go with the
// row when rows are removed.
#include "platform/win32/backend_win32.h"

#include <commdlg.h>
#include <richedit.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/toolkit_driver.h"
#include "platform/toolkit_extras.h"

namespace tk::win32 {
namespace {

struct RowExtras {
    RowMark mark = RowMark::None;
    std::string tips[2];
};

std::map<LPARAM, RowExtras> rowExtras;          // by the row's number in Control::extras; user-interface thread only
LPARAM nextRowId = 1;
std::map<int, std::vector<std::string>> menus;  // user-interface thread only
std::vector<std::string> dropped;               // user-interface thread only
constexpr UINT_PTR SubclassId = 0x51c5;

COLORREF ColourOf(Rgb rgb) { return RGB(rgb.red, rgb.green, rgb.blue); }

HWND TaskListWindow(int control) {
    Control* c = FindControl(control);
    return c != nullptr && c->kind == Kind::TaskList ? c->hwnd : nullptr;
}

int ItemCount(HWND list) { return int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }

// The record of a row, made on first use; nullptr for a row that does not exist.
RowExtras* ExtrasOf(HWND list, int item, bool make) {
    Control* c = list == nullptr ? nullptr : FindControl(ControlNumberOf(list));
    if (c == nullptr || c->kind != Kind::TaskList || item < 0 || std::size_t(item) >= c->extras.size()) return nullptr;
    LPARAM& id = c->extras[std::size_t(item)];
    if (id == 0) {
        if (!make) return nullptr;
        id = nextRowId++;
    }
    return &rowExtras[id];
}

int ControlUnder(HWND window, POINT point) {
    HWND at = window;
    for (;;) {
        HWND child = ChildWindowFromPointEx(at, point, CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT);
        if (child == nullptr || child == at) break;
        MapWindowPoints(at, child, &point, 1);
        at = child;
    }
    for (; at != nullptr && at != window; at = GetParent(at)) {
        for (const auto& [number, control] : Controls) {
            if (control.hwnd == at) return number;
        }
    }
    return -1;
}

// The menu of a list or a field; `where` is the point on the screen, or -1
// for the keyboard.
void OpenMenu(int control, HWND list, LPARAM where) {
    auto found = menus.find(control);
    if (found == menus.end() || found->second.empty()) return;
    POINT at{short(LOWORD(where)), short(HIWORD(where))};
    if (where == LPARAM(-1)) {  // the menu key: under the selected row, or the list's or field's corner
        RECT area{};
        const int selected = TaskListWindow(control) == list
                                 ? int(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED))
                                 : -1;
        if (selected < 0 || !SendMessageW(list, LVM_GETITEMRECT, WPARAM(selected), reinterpret_cast<LPARAM>(&area)))
            area = RECT{0, 0, 0, 0};
        at = POINT{area.left + 8, area.bottom + 8};
        ClientToScreen(list, &at);
    }
    HMENU menu = CreatePopupMenu();
    for (std::size_t index = 0; index < found->second.size(); ++index) {
        const std::string& entry = found->second[index];
        if (entry.empty()) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        } else {
            AppendMenuW(menu, MF_STRING, UINT_PTR(index + 1), Wide(entry).c_str());
        }
    }
    const int chosen = int(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, list,
                                          nullptr));
    DestroyMenu(menu);
    if (chosen > 0) PendingEvents.push_back(Event{EventKind::MenuCommand, control, chosen - 1});
}

// The menu key and Shift+F10 open the menu of the control that has the
// focus, under its selected row or at its corner; true when the message was
// one of theirs.
bool TakeMenuKey(int control, HWND hwnd, UINT message, WPARAM wParam) {
    const bool menuKey = wParam == VK_APPS || (wParam == VK_F10 && GetKeyState(VK_SHIFT) < 0);
    if (!menuKey) return false;
    if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) {
        OpenMenu(control, hwnd, LPARAM(-1));
        return true;
    }
    return message == WM_KEYUP || message == WM_SYSKEYUP;  // the menu is open already
}

LRESULT CALLBACK ListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
    const int control = int(data);
    if (message == WM_CONTEXTMENU) {
        OpenMenu(control, hwnd, lParam);
        return 0;
    }
    if (TakeMenuKey(control, hwnd, message, wParam)) return 0;
    if (message == WM_KEYDOWN && wParam == 'C' && GetKeyState(VK_CONTROL) < 0) {
        PendingEvents.push_back(Event{EventKind::CopyKey, control});
        return 0;
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

// A mark's symbol, centred in `symbol`, with the font selected in `dc`.
void DrawMarkSymbol(HDC dc, const RECT& symbol, RowMark mark, COLORREF ink) {
    if (mark == RowMark::Match || mark == RowMark::Mismatch) {
        // The tick and the cross are drawn, not written: the dialog font may
        // have no such characters.
        HPEN pen = CreatePen(PS_SOLID, 2, ink);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        const int middle = (symbol.top + symbol.bottom) / 2;
        const int left = symbol.left + 3;
        if (mark == RowMark::Match) {
            const POINT tick[] = {{left, middle}, {left + 3, middle + 3}, {left + 9, middle - 4}};
            Polyline(dc, tick, 3);
        } else {
            MoveToEx(dc, left, middle - 4, nullptr);
            LineTo(dc, left + 8, middle + 4);
            MoveToEx(dc, left + 8, middle - 4, nullptr);
            LineTo(dc, left, middle + 4);
        }
        SelectObject(dc, oldPen);
        DeleteObject(pen);
    } else {
        SetTextColor(dc, ink);
        const std::wstring text = Wide(LookOf(mark).symbol);
        RECT area = symbol;
        DrawTextW(dc, text.c_str(), int(text.size()), &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
}

// The Results cell of a marked row: its colour, the mark's symbol, then the
// text the cell shows.
void DrawMarkedCell(HWND list, NMLVCUSTOMDRAW& draw, const RowExtras& extras) {
    const int item = int(draw.nmcd.dwItemSpec);
    RECT cell{};
    cell.top = draw.iSubItem;
    cell.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETSUBITEMRECT, WPARAM(item), reinterpret_cast<LPARAM>(&cell));
    HDC dc = draw.nmcd.hdc;
    const RowMarkLook& look = LookOf(extras.mark);
    const bool selected = (SendMessageW(list, LVM_GETITEMSTATE, WPARAM(item), LVIS_SELECTED) & LVIS_SELECTED) != 0;
    HBRUSH background = CreateSolidBrush(selected ? GetSysColor(COLOR_HIGHLIGHT) : ColourOf(look.background));
    RECT inside = cell;
    inside.bottom -= 1;  // the grid line stays
    FillRect(dc, &inside, background);
    DeleteObject(background);
    HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0)));
    SetBkMode(dc, TRANSPARENT);
    RECT symbol = inside;
    symbol.left += 4;
    symbol.right = symbol.left + 14;
    DrawMarkSymbol(dc, symbol, extras.mark, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : ColourOf(look.colour));
    RECT text = inside;
    text.left = symbol.right + 4;
    text.right -= 2;
    SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    const std::wstring shown = ListItemText(list, item, draw.iSubItem);
    DrawTextW(dc, shown.c_str(), int(shown.size()), &text,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    SelectObject(dc, oldFont);
}

LRESULT CustomDraw(HWND list, NMLVCUSTOMDRAW& draw) {
    switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
        return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
        const RowExtras* extras = ExtrasOf(list, int(draw.nmcd.dwItemSpec), false);
        const RowMark mark = extras == nullptr ? RowMark::None : extras->mark;
        if (mark == RowMark::None) {
            draw.clrTextBk = CLR_DEFAULT;
            return CDRF_DODEFAULT;
        }
        draw.clrTextBk = ColourOf(LookOf(mark).background);
        if (draw.iSubItem == 1) {
            DrawMarkedCell(list, draw, *extras);
            return CDRF_SKIPDEFAULT;
        }
        return CDRF_NEWFONT;
    }
    default:
        return CDRF_DODEFAULT;
    }
}

// A field's menu shortcut for this key, or -1.
int EntryOfKey(int control, WPARAM key) {
    auto found = menus.find(control);
    if (found == menus.end() || GetKeyState(VK_CONTROL) >= 0 || GetKeyState(VK_MENU) < 0) return -1;
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    for (std::size_t index = 0; index < found->second.size(); ++index) {
        const Shortcut shortcut = ShortcutOf(found->second[index]);
        if (shortcut.valid && WPARAM(shortcut.letter) == key && shortcut.shift == shift) return int(index);
    }
    return -1;
}

struct FieldExtras {
    RowMark mark = RowMark::None;
    HWND tip = nullptr;  // its tooltip window
};
std::map<int, FieldExtras> fieldExtras;  // user-interface thread only

// A read-only field with a context menu: a Tab stop that lets Tab go on, its
// menu's shortcuts, the menu key and Shift+F10, and its mark drawn over its
// top left corner.
LRESULT CALLBACK FieldProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
    const int control = int(data);
    if (TakeMenuKey(control, hwnd, message, wParam)) return 0;
    switch (message) {
    case WM_GETDLGCODE:
        return DefSubclassProc(hwnd, message, wParam, lParam) & ~(DLGC_WANTALLKEYS | DLGC_WANTTAB | DLGC_WANTMESSAGE);
    case WM_CONTEXTMENU:
        OpenMenu(control, hwnd, lParam);
        return 0;
    case WM_KEYDOWN: {
        const int entry = EntryOfKey(control, wParam);
        if (entry >= 0) {
            PendingEvents.push_back(Event{EventKind::MenuCommand, control, entry});
            return 0;
        }
        break;
    }
    case WM_PAINT: {
        const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
        const RowMark mark = fieldExtras[control].mark;
        if (mark != RowMark::None) {
            HDC dc = GetDC(hwnd);
            HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
            SetBkMode(dc, TRANSPARENT);
            DrawMarkSymbol(dc, RECT{3, 1, 17, 15}, mark, ColourOf(LookOf(mark).colour));
            SelectObject(dc, oldFont);
            ReleaseDC(hwnd, dc);
        }
        return result;
    }
    case WM_NCDESTROY:
        fieldExtras.erase(control);
        break;
    default:
        break;
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK PageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
    if (message == WM_NOTIFY) {
        NMHDR* header = reinterpret_cast<NMHDR*>(lParam);
        HWND list = TaskListWindow(int(data));
        if (list != nullptr && header->hwndFrom == list) {
            if (header->code == NM_CUSTOMDRAW) return CustomDraw(list, *reinterpret_cast<NMLVCUSTOMDRAW*>(lParam));
            if (header->code == LVN_GETINFOTIPW) {
                auto* tip = reinterpret_cast<NMLVGETINFOTIPW*>(lParam);
                RowExtras* extras = ExtrasOf(list, tip->iItem, false);
                if (extras != nullptr && tip->cchTextMax > 0) {
                    const std::string& text = extras->tips[tip->iSubItem == 0 ? 0 : 1].empty()
                                                  ? extras->tips[1]
                                                  : extras->tips[tip->iSubItem == 0 ? 0 : 1];
                    const std::wstring wide = Wide(text);
                    lstrcpynW(tip->pszText, wide.c_str(), tip->cchTextMax);
                }
                return 0;
            }
        }
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    if (message == WM_DROPFILES) {
        HDROP drop = reinterpret_cast<HDROP>(wParam);
        std::vector<std::string> paths;
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT index = 0; index < count; ++index) {
            std::wstring path(DragQueryFileW(drop, index, nullptr, 0) + 1, L'\0');
            path.resize(DragQueryFileW(drop, index, path.data(), UINT(path.size())));
            paths.push_back(Utf8(path));
        }
        POINT at{};
        DragQueryPoint(drop, &at);
        DragFinish(drop);
        if (paths.empty()) return 0;
        dropped = paths;
        const bool modifier = GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_SHIFT) < 0;
        PendingEvents.push_back(Event{EventKind::FilesDropped, ControlUnder(hwnd, at), modifier ? 1 : 0});
        return 0;
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

// The title and folder of a file dialog, and the buffer for its answer.
struct FileDialog {
    std::wstring title, folder;
    std::vector<wchar_t> file = std::vector<wchar_t>(32768, L'\0');
    // Pairs of a name and its patterns (separated by ';'), each ended by a
    // NUL, the whole ended by a second one. The dialog matches the patterns
    // against the names, in any case.
    std::wstring filter = std::wstring(L"All files\0*.*\0", 14);
    void OfferFilters(const std::vector<FileTypeFilter>& filters) {
        if (filters.empty()) return;
        std::wstring offered;
        for (const FileTypeFilter& each : filters) {
            std::wstring patterns;
            for (const std::string& pattern : each.patterns) {
                patterns += (patterns.empty() ? L"" : L";") + Wide(pattern);
            }
            offered += Wide(each.name) + L" (" + patterns + L")" + L'\0' + patterns + L'\0';
        }
        filter = offered + filter;
    }
    OPENFILENAMEW Settings(DWORD flags) {
        OPENFILENAMEW settings{};
        settings.lStructSize = sizeof settings;
        settings.hwndOwner = MainWindow;
        settings.lpstrFilter = filter.c_str();  // c_str() adds the last NUL
        settings.lpstrFile = file.data();
        settings.nMaxFile = DWORD(file.size());
        settings.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
        settings.lpstrTitle = title.c_str();
        // Links are named, not followed: following one reads the file.
        settings.Flags = flags | OFN_NOCHANGEDIR | OFN_EXPLORER | OFN_NODEREFERENCELINKS;
        return settings;
    }
};

// A file dialog runs on a thread of its own: listing a folder, the dialog
// looks at its files (a link's target, an icon from inside a program), and a
// file on a hung share would hold that thread in the kernel for as long as
// the share does not answer. The window's thread only waits for it, serving
// its messages all the while.
struct DialogRun {
    FileDialog dialog;
    OPENFILENAMEW settings{};
    bool saving = false;
    bool chosen = false;
};

DWORD WINAPI RunFileDialog(void* data) {
    auto* run = static_cast<DialogRun*>(data);
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    run->chosen = (run->saving ? GetSaveFileNameW(&run->settings) : GetOpenFileNameW(&run->settings)) != FALSE;
    if (SUCCEEDED(com)) CoUninitialize();
    return 0;
}

BOOL CALLBACK CancelDialogWindow(HWND window, LPARAM) {
    if (IsWindowVisible(window)) PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
}

BOOL CALLBACK HideDialogWindow(HWND window, LPARAM) {
    ShowWindowAsync(window, SW_HIDE);
    return TRUE;
}

bool CloseRequested() {
    for (const Event& event : PendingEvents)
        if (event.kind == EventKind::CloseRequest) return true;
    return false;
}

// The threads of dialogs left behind at a close request.
std::vector<HANDLE> leftDialogs;  // user-interface thread only

// How long a dialog asked to cancel for a close request may take to end
// before it is left behind, still stuck in the kernel (a cancel takes a few
// milliseconds; the close as a whole must end the process within a second).
constexpr ULONGLONG DialogEndMilliseconds = 500;

// Shows the dialog on its thread, modal to the window as the system's own
// dialogs are, and gives the chosen name; empty when none was chosen. The
// window keeps painting and answering all the while. A close request asks
// the dialog to cancel; one that does not end within half a second is left
// behind (its thread is ended with the process) and counts as cancelled, so
// that the close goes on through the program's usual exit.
std::string ShowFileDialog(DialogRun* run) {
    DWORD threadId = 0;
    HANDLE thread = CreateThread(nullptr, 0, RunFileDialog, run, 0, &threadId);
    if (thread == nullptr) {
        delete run;
        return std::string();
    }
    HWND focus = GetFocus();
    const bool disabled = MainWindow != nullptr && !EnableWindow(MainWindow, FALSE);
    bool ended = false;
    bool cancelling = false;
    ULONGLONG cancelledAt = 0;
    bool quit = false;
    int quitCode = 0;
    for (;;) {
        DWORD wait = INFINITE;
        if (cancelling) {
            const ULONGLONG waited = GetTickCount64() - cancelledAt;
            if (waited >= DialogEndMilliseconds) break;
            // Asked again and again: the dialog's window may not be up yet.
            EnumThreadWindows(threadId, CancelDialogWindow, 0);
            wait = DWORD(std::min<ULONGLONG>(DialogEndMilliseconds - waited, 50));
        }
        const DWORD woken = MsgWaitForMultipleObjectsEx(1, &thread, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woken == WAIT_OBJECT_0) {
            ended = true;
            break;
        }
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                quitCode = int(msg.wParam);
                continue;
            }
            DispatchUiMessage(msg);
        }
        if (!cancelling && (quit || CloseRequested())) {
            cancelling = true;
            cancelledAt = GetTickCount64();
        }
    }
    if (disabled) EnableWindow(MainWindow, TRUE);
    if (quit) PostQuitMessage(quitCode);
    std::string chosen;
    if (ended) {
        if (run->chosen) chosen = Utf8(std::wstring(run->dialog.file.data()));
        delete run;
        CloseHandle(thread);
    } else {
        // Left behind: its thread may still use `run`, until the process ends.
        EnumThreadWindows(threadId, HideDialogWindow, 0);
        leftDialogs.push_back(thread);
    }
    // The window was still disabled as the dialog went, so the system did not
    // give it back the activation and the focus.
    if (MainWindow != nullptr && ended) {
        SetForegroundWindow(MainWindow);
        if (focus != nullptr && IsWindow(focus)) SetFocus(focus);
    }
    return chosen;
}

}  // namespace

bool DialogsLeftBehind() {
    for (HANDLE thread : leftDialogs)
        if (WaitForSingleObject(thread, 0) != WAIT_OBJECT_0) return true;
    return false;
}

bool CancelLeftDialogs() {
    bool remain = false;
    for (HANDLE thread : leftDialogs) {
        if (WaitForSingleObject(thread, 0) == WAIT_OBJECT_0) continue;
        remain = true;
        CancelSynchronousIo(thread);
    }
    return remain;
}

void ForgetRowExtras(LPARAM id) { rowExtras.erase(id); }

std::wstring RowMarkName(HWND list, int item) {
    RowExtras* extras = ExtrasOf(list, item, false);
    return extras == nullptr || extras->mark == RowMark::None ? std::wstring() : Wide(LookOf(extras->mark).name);
}

}  // namespace tk::win32

namespace tk {

using namespace tk::win32;

void SetContextMenu(int control, const std::vector<std::string>& entries) {
    OnUi([&] {
        Control* c = FindControl(control);
        if (c != nullptr && c->kind == Kind::RichText && c->hwnd != nullptr) {
            const bool first = menus.find(control) == menus.end();
            menus[control] = entries;
            if (!first) return;
            SetWindowLongPtrW(c->hwnd, GWL_STYLE, GetWindowLongPtrW(c->hwnd, GWL_STYLE) | WS_TABSTOP);
            SetWindowSubclass(c->hwnd, FieldProc, SubclassId, DWORD_PTR(control));
            return;
        }
        HWND list = TaskListWindow(control);
        if (list == nullptr) return;
        const bool first = menus.find(control) == menus.end();
        menus[control] = entries;
        if (!first) return;
        SetWindowSubclass(list, ListProc, SubclassId, DWORD_PTR(control));
        SetWindowSubclass(GetParent(list), PageProc, SubclassId, DWORD_PTR(control));
        const DWORD tips = LVS_EX_INFOTIP | LVS_EX_LABELTIP;
        SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, tips, tips);
    });
}

void AcceptDroppedFiles() {
    OnUi([] {
        if (MainWindow == nullptr) return;
        DragAcceptFiles(MainWindow, TRUE);
        SetWindowSubclass(MainWindow, WindowProc, SubclassId, 0);
    });
}

std::vector<std::string> TakeDroppedFiles() {
    return OnUi([] {
        std::vector<std::string> taken;
        taken.swap(dropped);
        return taken;
    });
}

void SetListItemMark(int control, int item, RowMark mark) {
    OnUi([&] {
        HWND list = TaskListWindow(control);
        RowExtras* extras = ExtrasOf(list, item, mark != RowMark::None);
        if (extras == nullptr || extras->mark == mark) return;
        extras->mark = mark;
        if (Control* c = FindControl(ControlNumberOf(list))) RedrawTaskRow(*c, item);
    });
}

void SetListItemTip(int control, int item, int column, const std::string& tip) {
    OnUi([&] {
        RowExtras* extras = ExtrasOf(TaskListWindow(control), item, !tip.empty());
        if (extras != nullptr && (column == 0 || column == 1)) extras->tips[column] = tip;
    });
}

void SetListItemResultIf(int control, int item, int column, const std::string& text, const std::string& tip,
                         bool setMark, RowMark mark, int checkColumn, const std::string& expected) {
    // One request: each part runs at once on the user-interface thread, and
    // nothing can change the row between the check and the writes.
    OnUi([&] {
        if (!SetListItemTextIf(control, item, column, text, checkColumn, expected)) return;
        SetListItemTip(control, item, column, tip);
        if (setMark) SetListItemMark(control, item, mark);
    });
}

void SetFieldMark(int control, RowMark mark, const std::string& text) {
    OnUi([&] {
        Control* c = FindControl(control);
        if (c == nullptr || c->kind != Kind::RichText || c->hwnd == nullptr) return;
        FieldExtras& extras = fieldExtras[control];
        const std::wstring said = Wide(text);
        if (extras.mark == mark && c->accessibleDescription == said) return;
        extras.mark = mark;
        if (mark == RowMark::None) {
            SendMessageW(c->hwnd, EM_SETBKGNDCOLOR, 1, 0);  // the system's colour again
        } else {
            SendMessageW(c->hwnd, EM_SETBKGNDCOLOR, 0, LPARAM(ColourOf(LookOf(mark).background)));
        }
        if (extras.tip == nullptr && !said.empty()) {
            extras.tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                         CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, c->hwnd, nullptr,
                                         Instance, nullptr);
            TTTOOLINFOW tool{};
            tool.cbSize = sizeof tool;
            tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
            tool.hwnd = c->hwnd;
            tool.uId = UINT_PTR(c->hwnd);
            tool.lpszText = const_cast<wchar_t*>(L"");
            SendMessageW(extras.tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        }
        if (extras.tip != nullptr) {
            TTTOOLINFOW tool{};
            tool.cbSize = sizeof tool;
            tool.hwnd = c->hwnd;
            tool.uId = UINT_PTR(c->hwnd);
            tool.lpszText = const_cast<wchar_t*>(said.c_str());
            SendMessageW(extras.tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
            SendMessageW(extras.tip, TTM_ACTIVATE, said.empty() ? FALSE : TRUE, 0);
        }
        c->accessibleDescription = said;
        NotifyWinEvent(EVENT_OBJECT_DESCRIPTIONCHANGE, c->hwnd, OBJID_CLIENT, CHILDID_SELF);
        InvalidateRect(c->hwnd, nullptr, TRUE);
    });
}

void PostEvent(const Event& event) {
    OnUi([&] { PendingEvents.push_back(event); });
}

std::string AskOpenFileName(const std::string& title, const std::string& folder,
                            const std::vector<FileTypeFilter>& filters) {
    if (script::Active()) {
        script::Record(title, folder);
        return script::NextFile();
    }
    auto* run = new DialogRun{FileDialog{Wide(title), Wide(folder)}};
    run->dialog.OfferFilters(filters);
    run->settings = run->dialog.Settings(OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY);
    return ShowFileDialog(run);
}

std::string AskSaveFileName(const std::string& title, const std::string& folder, const std::string& name) {
    if (script::Active()) {
        script::Record(title, folder + name);
        return script::NextFile();
    }
    auto* run = new DialogRun{FileDialog{Wide(title), Wide(folder)}};
    const std::wstring suggested = Wide(name);
    lstrcpynW(run->dialog.file.data(), suggested.c_str(), int(run->dialog.file.size()));
    run->settings = run->dialog.Settings(OFN_PATHMUSTEXIST | OFN_HIDEREADONLY);
    run->saving = true;
    return ShowFileDialog(run);
}

bool AskYesNo(const std::string& title, const std::string& text) {
    if (script::Active()) {
        script::Record(title, text);
        return script::NextAnswer();
    }
    return MessageBoxW(MainWindow, Wide(text).c_str(), Wide(title).c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void ShowMessage(const std::string& title, const std::string& text) {
    if (script::Active()) {
        script::Record(title, text);
        return;
    }
    MessageBoxW(MainWindow, Wide(text).c_str(), Wide(title).c_str(), MB_OK | MB_ICONINFORMATION);
}

namespace drive {

void ChooseListMenuEntry(int control, int item, int entry) {
    HWND list = TaskListWindow(control);
    auto found = menus.find(control);
    if (list == nullptr || found == menus.end() || entry < 0 || std::size_t(entry) >= found->second.size()) return;
    if (item >= 0 && item < ItemCount(list)) SelectListItem(control, item, true);
    PendingEvents.push_back(Event{EventKind::MenuCommand, control, entry});
}

std::vector<std::string> ListMenuEntries(int control) {
    auto found = menus.find(control);
    return found == menus.end() ? std::vector<std::string>() : found->second;
}

void ChooseFieldMenuEntry(int control, int entry) {
    Control* c = FindControl(control);
    auto found = menus.find(control);
    if (c == nullptr || c->kind != Kind::RichText || found == menus.end() || entry < 0 ||
        std::size_t(entry) >= found->second.size())
        return;
    PendingEvents.push_back(Event{EventKind::MenuCommand, control, entry});
}

namespace {

bool menuSeen = false;

// Closes a context menu that is open, and notes that it was.
void CALLBACK CloseOpenMenu(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    HWND menu = FindWindowW(L"#32768", nullptr);
    if (menu != nullptr && IsWindowVisible(menu)) menuSeen = true;
    EndMenu();
}

}  // namespace

bool OpensMenuFromKeyboard(bool menuKey) {
    HWND target = GetFocus();
    if (target == nullptr) return false;
    menuSeen = false;
    const UINT_PTR timer = SetTimer(nullptr, 0, 100, CloseOpenMenu);
    BYTE saved[256];
    GetKeyboardState(saved);
    BYTE held[256];
    std::memcpy(held, saved, sizeof held);
    held[VK_SHIFT] = menuKey ? 0 : 0x80;
    held[VK_CONTROL] = 0;
    SetKeyboardState(held);
    // F10 comes as a system key, as the keyboard delivers it.
    const UINT vk = menuKey ? VK_APPS : VK_F10;
    SendMessageW(target, menuKey ? WM_KEYDOWN : WM_SYSKEYDOWN, vk, 1);
    SendMessageW(target, menuKey ? WM_KEYUP : WM_SYSKEYUP, vk, 1 | (LPARAM(1) << 30) | (LPARAM(1) << 31));
    SetKeyboardState(saved);
    if (!menuSeen) KillTimer(nullptr, timer);
    return menuSeen;
}

RowMark FieldMark(int control) {
    auto found = fieldExtras.find(control);
    return found == fieldExtras.end() ? RowMark::None : found->second.mark;
}

bool IsControlShown(int control) {
    Control* c = FindControl(control);
    return c != nullptr && c->hwnd != nullptr && (GetWindowLongPtrW(c->hwnd, GWL_STYLE) & WS_VISIBLE) != 0;
}

std::string ControlTip(int control) {
    auto found = fieldExtras.find(control);
    Control* c = FindControl(control);
    if (c != nullptr && c->kind == Kind::Surface) return Utf8(SurfaceWords(*c));
    if (found == fieldExtras.end() || found->second.tip == nullptr || c == nullptr) return std::string();
    std::wstring text(1024, L'\0');
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = c->hwnd;
    tool.uId = UINT_PTR(c->hwnd);
    tool.lpszText = text.data();
    SendMessageW(found->second.tip, TTM_GETTEXTW, WPARAM(text.size()), reinterpret_cast<LPARAM>(&tool));
    return Utf8(std::wstring(text.c_str()));
}

void DropFiles(int control, const std::vector<std::string>& paths, bool withModifier) {
    // A drop as the shell makes it: a DROPFILES block with the wide paths,
    // sent to the window with the point over the control.
    Control* target = FindControl(control);
    if (target == nullptr || MainWindow == nullptr) return;
    std::wstring names;
    for (const std::string& path : paths) names += Wide(path) + L'\0';
    names += L'\0';
    HGLOBAL block = GlobalAlloc(GHND, sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
    if (block == nullptr) return;
    auto* files = static_cast<DROPFILES*>(GlobalLock(block));
    files->pFiles = sizeof(DROPFILES);
    RECT area{};
    GetClientRect(target->hwnd, &area);
    files->pt = POINT{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
    MapWindowPoints(target->hwnd, MainWindow, &files->pt, 1);
    files->fWide = TRUE;
    memcpy(reinterpret_cast<char*>(files) + sizeof(DROPFILES), names.data(), names.size() * sizeof(wchar_t));
    GlobalUnlock(block);
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    const BYTE control0 = keys[VK_CONTROL];
    keys[VK_CONTROL] = withModifier ? 0x80 : 0;
    SetKeyboardState(keys);
    SendMessageW(MainWindow, WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0);
    keys[VK_CONTROL] = control0;
    SetKeyboardState(keys);
}

void PressCopyKey(int control) {
    HWND list = TaskListWindow(control);
    if (list == nullptr) return;
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    const BYTE before = keys[VK_CONTROL];
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    SendMessageW(list, WM_KEYDOWN, 'C', 1);
    keys[VK_CONTROL] = before;
    SetKeyboardState(keys);
}

RowMark ListItemMark(int control, int item) {
    RowExtras* extras = ExtrasOf(TaskListWindow(control), item, false);
    return extras == nullptr ? RowMark::None : extras->mark;
}

std::string ListItemTip(int control, int item, int column) {
    RowExtras* extras = ExtrasOf(TaskListWindow(control), item, false);
    return extras == nullptr || column < 0 || column > 1 ? std::string() : extras->tips[column];
}

}  // namespace drive
}  // namespace tk
