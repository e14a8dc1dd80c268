// The Win32 backend of our toolkit: the window, its controls, texts, lists
// and the event loop. Everything here runs on the user-interface thread; a
// call from another thread becomes a request to the message-only
// RequestWindow, which that thread serves while it waits for messages.
#include "platform/win32/backend_win32.h"
#include "platform/text_units.h"
#include "platform/toolkit_extras.h"

#include <richedit.h>

#include <algorithm>

namespace tk::win32 {

HINSTANCE Instance = nullptr;
HWND MainWindow = nullptr;
HWND RequestWindow = nullptr;
DWORD UiThreadId = 0;
HFONT DefaultFont = nullptr;
std::map<int, Control> Controls;
std::map<int, Image> Images;
std::vector<HFONT> Fonts;
std::deque<Event> PendingEvents;
bool SuppressTextEvents = false;

namespace {

void ToggleCheckUnlessTheListDid(Control& list, int item);


const wchar_t* const MainWindowClass = L"QuorvilWindow";
const wchar_t* const HostClass = L"QuorvilHost";  // tab pages and containers
const wchar_t* const RequestClass = L"QuorvilRequests";
const wchar_t* const ImageClass = L"QuorvilImage";
const wchar_t* const SurfaceClass = L"QuorvilSurface";
const wchar_t* const NoticeClass = L"QuorvilNotice";

HWND CurrentParent = nullptr;
const wchar_t* RichEditClass = L"RichEdit20W";
HMODULE RichEditLibrary = nullptr;
int OptionGroups = 0;
bool LastCreatedWasOption = false;
HWND LastOptionParent = nullptr;
// The label created last, if it is the control created last: the platform
// names the control that follows it after it, and so do we where the
// platform's own accessibility objects do not.
HWND LastLabel = nullptr;

COLORREF ToColorRef(Rgb colour) { return RGB(colour.red, colour.green, colour.blue); }

// The control whose page or container `hwnd` is, or whose window it is.
Control* ControlOfWindow(HWND hwnd) {
    int number = ControlNumberOf(hwnd);
    return number < 0 ? nullptr : FindControl(number);
}

void ShowTabPage(Control& panel) {
    int selected = int(SendMessageW(panel.hwnd, TCM_GETCURSEL, 0, 0));
    for (std::size_t i = 0; i < panel.pages.size(); ++i) {
        ShowWindow(panel.pages[i], int(i) == selected ? SW_SHOW : SW_HIDE);
    }
}

LRESULT HandleCommand(WPARAM wParam, LPARAM lParam) {
    HWND child = reinterpret_cast<HWND>(lParam);
    if (!child) return 0;  // dialog keys (Enter, Escape) with no button of ours
    int number = ControlNumberOf(child);
    Control* control = FindControl(number);
    if (!control) return 0;
    WORD code = HIWORD(wParam);
    if (control->kind == Kind::TextInput && code == EN_CHANGE && !SuppressTextEvents) {
        PushEvent(EventKind::TextChanged, number);
    } else if (control->kind == Kind::PushButton && code == BN_CLICKED) {
        PushEvent(EventKind::Click, number);
    }
    return 0;
}

LRESULT HandleNotify(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    NMHDR* header = reinterpret_cast<NMHDR*>(lParam);
    int number = ControlNumberOf(header->hwndFrom);
    Control* control = FindControl(number);
    if (!control) return DefWindowProcW(hwnd, WM_NOTIFY, wParam, lParam);
    if (control->kind == Kind::TabPanel && header->code == TCN_SELCHANGE) {
        ShowTabPage(*control);
        return 0;
    }
    if (control->kind == Kind::FolderTree || control->kind == Kind::FileList) {
        LRESULT result = 0;
        if (HandleFolderViewNotify(*control, header, result)) return result;
    }
    if (control->kind == Kind::TaskList) {
        LRESULT result = 0;
        if (HandleTaskListNotify(*control, header, result)) return result;
    }
    return DefWindowProcW(hwnd, WM_NOTIFY, wParam, lParam);
}

// Labels with colours of their own, on containers with a background.
LRESULT HandleControlColour(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Control* control = ControlOfWindow(reinterpret_cast<HWND>(lParam));
    if (control && control->hasColours && control->backBrush) {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, control->textColour);
        SetBkColor(dc, control->backColour);
        return reinterpret_cast<LRESULT>(control->backBrush);
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The main window, tab pages and containers share one procedure: it turns
// the notifications of their children into the program's events.
LRESULT CALLBACK HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        return HandleCommand(wParam, lParam);
    case WM_NOTIFY:
        return HandleNotify(hwnd, wParam, lParam);
    case WM_CTLCOLORSTATIC:
        return HandleControlColour(hwnd, message, wParam, lParam);
    case WM_ERASEBKGND: {
        Control* control = ControlOfWindow(hwnd);
        if (control && control->backBrush) {
            RECT area;
            GetClientRect(hwnd, &area);
            FillRect(reinterpret_cast<HDC>(wParam), &area, control->backBrush);
            return 1;
        }
        break;
    }
    case WM_PRINTCLIENT: {
        Control* control = ControlOfWindow(hwnd);
        RECT area;
        GetClientRect(hwnd, &area);
        FillRect(reinterpret_cast<HDC>(wParam), &area,
                 control && control->backBrush ? control->backBrush : GetSysColorBrush(COLOR_BTNFACE));
        return 0;
    }
    case WM_CLOSE:
        if (hwnd == MainWindow) {
            // Only a request: the window stays until the program ends.
            PushEvent(EventKind::CloseRequest, -1);
            return 0;
        }
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Lets a list whose drawing AppendListItem held draw again, at once.
void LetListDraw(Control& list) {
    if (!list.drawingHeld) return;
    list.drawingHeld = false;
    SendMessageW(list.hwnd, WM_SETREDRAW, TRUE, 0);
    RedrawWindow(list.hwnd, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

// Draws the task list's changed rows that are in view.
void DrawChangedRows(Control& list) {
    const int first = list.redrawFirst, last = list.redrawLast;
    list.redrawFirst = list.redrawLast = -1;
    if (first < 0) return;
    const int top = int(SendMessageW(list.hwnd, LVM_GETTOPINDEX, 0, 0));
    const int bottom = top + int(SendMessageW(list.hwnd, LVM_GETCOUNTPERPAGE, 0, 0)) + 1;
    const int from = std::max(first, top), to = std::min(last, bottom);
    if (from <= to) SendMessageW(list.hwnd, LVM_REDRAWITEMS, WPARAM(from), LPARAM(to));
}

// A request of another thread, sent to RequestWindow.
struct SentRequest {
    void (*routine)(void*);
    void* data;
    volatile LONG* stopMark;  // the asking thread's, or nullptr
    bool refused;             // not carried out: the asking thread was stopped
};

LRESULT CALLBACK RequestProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == RequestMessage) {
        SentRequest* request = reinterpret_cast<SentRequest*>(lParam);
        // A thread stopped while its request waited gets nothing done: it
        // may have been left blocked long ago, and the list is no longer its.
        if (request->stopMark && *request->stopMark)
            request->refused = true;
        else
            request->routine(request->data);
        return 0;
    }
    if (message == FolderChangedMessage) {
        HandleFolderChanged(int(wParam), LONG(lParam));
        return 0;
    }
    if (message == FolderReadMessage) {
        HandleFolderReads();
        return 0;
    }
    if (message == ResumeDrawingMessage) {
        if (Control* list = FindControl(int(wParam))) LetListDraw(*list);
        return 0;
    }
    if (message == RedrawRowsMessage) {
        if (Control* list = FindControl(int(wParam))) DrawChangedRows(*list);
        return 0;
    }
    if (message == SpaceOnTaskListMessage) {
        if (Control* list = FindControl(int(wParam))) ToggleCheckUnlessTheListDid(*list, int(lParam));
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A notice: its colour, border, with the warning look a sign, and its text.
// The look is kept as the window's user data (1: warning).
void PaintNotice(HWND hwnd, HDC dc) {
    const bool warning = GetWindowLongPtrW(hwnd, GWLP_USERDATA) != 0;
    const NoticeLook& look = NoticeLookOf(warning);
    RECT area;
    GetClientRect(hwnd, &area);
    HBRUSH background = CreateSolidBrush(ToColorRef(look.background));
    FillRect(dc, &area, background);
    DeleteObject(background);
    HBRUSH border = CreateSolidBrush(ToColorRef(look.border));
    FrameRect(dc, &area, border);
    DeleteObject(border);
    HGDIOBJ oldFont = SelectObject(dc, DefaultFont);
    SetBkMode(dc, TRANSPARENT);
    const int middle = (area.top + area.bottom) / 2;
    if (warning) {
        HBRUSH sign = CreateSolidBrush(ToColorRef(look.signColour));
        HGDIOBJ oldBrush = SelectObject(dc, sign);
        HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
        const POINT triangle[] = {{15, middle - 9}, {25, middle + 8}, {5, middle + 8}};
        Polygon(dc, triangle, 3);
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        DeleteObject(sign);
        SetTextColor(dc, RGB(255, 255, 255));
        RECT mark{5, middle - 5, 25, middle + 8};
        DrawTextW(dc, L"!", 1, &mark, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    const std::wstring text = WindowTextOf(hwnd);
    RECT words{area.left + (warning ? 30 : 8), area.top + 3, area.right - 8, area.bottom - 3};
    RECT needed = words;
    DrawTextW(dc, text.c_str(), int(text.size()), &needed, DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
    const int height = needed.bottom - needed.top;
    if (height < words.bottom - words.top) words.top += (words.bottom - words.top - height) / 2;
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    DrawTextW(dc, text.c_str(), int(text.size()), &words, DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS);
    SelectObject(dc, oldFont);
}

// Image views, drawing surfaces and notices paint their own pictures, whole.
void PaintPicture(HWND hwnd, HDC dc) {
    Control* control = ControlOfWindow(hwnd);
    if (!control) return;
    if (control->kind == Kind::Surface) {
        PaintSurface(*control, dc);
    } else if (control->kind == Kind::Notice) {
        PaintNotice(hwnd, dc);
    } else {
        PaintImageView(*control, dc);
    }
}

LRESULT CALLBACK PictureProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(hwnd, &paint);
        PaintPicture(hwnd, dc);
        EndPaint(hwnd, &paint);
        return 0;
    }
    case WM_PRINTCLIENT:
        PaintPicture(hwnd, reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_NOTIFY: {
        // A surface's tooltip asks for its words when it shows.
        auto* tip = reinterpret_cast<NMTTDISPINFOW*>(lParam);
        Control* control = ControlOfWindow(hwnd);
        if (tip->hdr.code == TTN_GETDISPINFOW && control && control->kind == Kind::Surface) {
            static std::wstring shown;
            shown = SurfaceWords(*control);
            tip->lpszText = shown.data();
            SendMessageW(tip->hdr.hwndFrom, TTM_SETMAXTIPWIDTH, 0, 400);
            return 0;
        }
        break;
    }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A notice paints as a picture does; a click hides it, and it never takes
// the activation from the window.
LRESULT CALLBACK NoticeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_LBUTTONDOWN:
        ShowWindow(hwnd, SW_HIDE);  // read: it goes
        return 0;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    default:
        return PictureProc(hwnd, message, wParam, lParam);
    }
}

void RegisterWindowClass(const wchar_t* name, WNDPROC proc, HBRUSH background) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = proc;
    windowClass.hInstance = Instance;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    windowClass.hIcon = LoadIconW(Instance, MAKEINTRESOURCEW(1));  // the program's own; none in a test program
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = name;
    RegisterClassExW(&windowClass);
}

// Creates a child of the current parent and records it under its number.
Control& AddControl(int number, Kind kind, const wchar_t* windowClass, const std::wstring& text, DWORD style,
                    DWORD extendedStyle, int x, int y, int width, int height) {
    bool isOption = kind == Kind::OptionButton;
    // Option buttons created one after another form one group: the first one
    // starts it, and every other control starts a group of its own, which
    // also ends the option group before it.
    bool continuesGroup = isOption && LastCreatedWasOption && LastOptionParent == CurrentParent;
    if (!continuesGroup) style |= WS_GROUP;
    if (isOption && !continuesGroup) ++OptionGroups;
    LastCreatedWasOption = isOption;
    LastOptionParent = CurrentParent;

    Control& control = Controls[number];
    control.kind = kind;
    control.group = isOption ? OptionGroups : 0;
    control.hwnd = CreateWindowExW(extendedStyle, windowClass, text.c_str(), WS_CHILD | WS_VISIBLE | style, x, y,
                                   width, height, CurrentParent,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(number + ControlIdBase)), Instance,
                                   nullptr);
    if (control.hwnd) SendMessageW(control.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(DefaultFont), FALSE);
    const bool namedByLabel = kind == Kind::TextInput || kind == Kind::RichText || kind == Kind::FolderTree ||
                              kind == Kind::FileList || kind == Kind::TaskList;
    if (namedByLabel && LastLabel && GetParent(LastLabel) == CurrentParent)
        control.accessibleName = WindowTextOf(LastLabel);
    LastLabel = kind == Kind::Label ? control.hwnd : nullptr;
    ServeAccessibility(number, control);
    return control;
}

HWND CreateHost(HWND parent, int x, int y, int width, int height, DWORD extendedStyle) {
    return CreateWindowExW(extendedStyle | WS_EX_CONTROLPARENT, HostClass, L"",
                           WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, x, y, width, height, parent, nullptr,
                           Instance, nullptr);
}

std::wstring NormaliseLineBreaks(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r') {
            out += L'\n';
            if (i + 1 < text.size() && text[i + 1] == L'\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

int ListCount(HWND list) { return int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }

void SetListCell(HWND list, int item, int column, const std::wstring& text) {
    LVITEMW entry{};
    entry.iSubItem = column;
    entry.pszText = const_cast<wchar_t*>(text.c_str());
    SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(item), reinterpret_cast<LPARAM>(&entry));
}

int ListColumnCount(HWND list) {
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    return header ? int(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
}

// A cell's text as the program wrote it. A task list keeps it beside the
// list view, which shows it through VisibleText; other lists hold only what
// they show. The row must exist.
std::string CellText(const Control& list, int item, int column) {
    if (list.kind != Kind::TaskList) return Utf8(ListItemText(list.hwnd, item, column));
    const std::size_t row = std::size_t(item);
    if (row >= list.cells.size() || std::size_t(column) >= list.cells[row].size()) return std::string();
    return list.cells[row][std::size_t(column)];
}

// The rows of a list; a task list's are its store's, asked without a
// message (a sweep over a million rows asks for every one).
int RowCount(const Control& list) {
    return list.kind == Kind::TaskList ? int(list.cells.size()) : ListCount(list.hwnd);
}

void WriteCell(Control& list, int item, int column, const std::string& text) {
    if (list.kind != Kind::TaskList) {
        SetListCell(list.hwnd, item, column, Wide(text));
        return;
    }
    const std::size_t row = std::size_t(item);
    if (column >= ListColumnCount(list.hwnd) || row >= list.cells.size()) return;
    std::vector<std::string>& texts = list.cells[row];
    if (std::size_t(column) >= texts.size()) texts.resize(std::size_t(column) + 1);
    texts[std::size_t(column)] = text;
    RedrawTaskRow(list, item);
}

// ---- the task list's rows -------------------------------------------------------

// The list view learns how many rows there are; the rows it shows, it asks for.
void TellRowCount(Control& list, bool keepView) {
    SendMessageW(list.hwnd, LVM_SETITEMCOUNT, WPARAM(list.cells.size()),
                 keepView ? LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL : 0);
}

void ForgetRows(Control& list, std::size_t first, std::size_t end) {
    for (std::size_t row = first; row < end && row < list.extras.size(); ++row)
        if (list.extras[row] != 0) ForgetRowExtras(list.extras[row]);
}

void AppendTaskRow(Control& list, std::vector<std::string> texts) {
    list.cells.push_back(std::move(texts));
    list.checks.push_back(0);
    list.extras.push_back(0);
}

void SetTaskRowChecked(Control& list, int item, bool checked) {
    if (item < 0 || std::size_t(item) >= list.checks.size() || (list.checks[std::size_t(item)] != 0) == checked) return;
    list.checks[std::size_t(item)] = checked ? 1 : 0;
    RedrawTaskRow(list, item);
    // The list view would tell of a change it made itself; this one it does not know of.
    NotifyWinEvent(EVENT_OBJECT_STATECHANGE, list.hwnd, OBJID_CLIENT, LONG(item + 1));
}

void ToggleCheckUnlessTheListDid(Control& list, int item) {
    if (list.checkChangedByList == item) {
        list.checkChangedByList = -1;
        return;
    }
    list.checkChangedByList = -1;
    if (item >= 0 && std::size_t(item) < list.checks.size()) SetTaskRowChecked(list, item, list.checks[std::size_t(item)] == 0);
}

// What the list view shows of a row whose first column starts with (or,
// without LVFI_PARTIAL, is) the text typed: the next such row from `start`, round the end.
int FindTaskRow(const Control& list, const NMLVFINDITEMW& find) {
    if (!(find.lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)) || find.lvfi.psz == nullptr || list.cells.empty()) return -1;
    const std::wstring wanted = find.lvfi.psz;
    const std::size_t rows = list.cells.size();
    const std::size_t start = find.iStart < 0 ? 0 : std::size_t(find.iStart) % rows;
    for (std::size_t step = 0; step < rows; ++step) {
        const std::size_t row = (start + step) % rows;
        const std::wstring shown = Wide(VisibleText(list.cells[row].empty() ? std::string() : list.cells[row][0]));
        const bool partial = (find.lvfi.flags & LVFI_PARTIAL) != 0;
        if (shown.size() < wanted.size() || (!partial && shown.size() != wanted.size())) continue;
        if (CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, shown.c_str(), int(wanted.size()), wanted.c_str(),
                           int(wanted.size())) == CSTR_EQUAL)
            return int(row);
    }
    return -1;
}

void SetListItemState(HWND list, int item, UINT state, UINT mask) {
    LVITEMW entry{};
    entry.state = state;
    entry.stateMask = mask;
    SendMessageW(list, LVM_SETITEMSTATE, WPARAM(item), reinterpret_cast<LPARAM>(&entry));
}

int CALLBACK NoteFaceFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool FaceInstalled(const std::wstring& face) {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(wanted.lfFaceName, face.c_str(), LF_FACESIZE);
    bool found = false;
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(screen, &wanted, NoteFaceFound, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
}

// The face itself when it is installed, otherwise the first installed face
// of the same kind (fixed-pitch, handwriting-like, or the system's choice).
// Also sets the font's pitch and family from that kind.
std::wstring FaceOrLikeIt(const std::wstring& face, LOGFONTW& description) {
    std::wstring lower = face;
    CharLowerBuffW(lower.data(), DWORD(lower.size()));
    auto has = [&](const wchar_t* part) { return lower.find(part) != std::wstring::npos; };
    std::vector<const wchar_t*> alike;
    if (has(L"console") || has(L"courier") || has(L"mono") || has(L"consolas")) {
        description.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
        alike = {L"Courier New", L"Lucida Console", L"Consolas", L"Liberation Mono", L"DejaVu Sans Mono",
                 L"Courier"};
    } else if (has(L"comic") || has(L"script") || has(L"print")) {
        description.lfPitchAndFamily = VARIABLE_PITCH | FF_SCRIPT;
        alike = {L"Comic Sans MS", L"Comic Neue", L"Segoe Print", L"Segoe Script"};
    } else {
        description.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    }
    if (FaceInstalled(face)) return face;
    for (const wchar_t* other : alike) {
        if (FaceInstalled(other)) return other;
    }
    return face;  // the system's own substitution
}

}  // namespace

std::wstring ListItemText(HWND list, int item, int column) {
    std::vector<wchar_t> buffer(256);
    for (;;) {
        LVITEMW entry{};
        entry.iSubItem = column;
        entry.pszText = buffer.data();
        entry.cchTextMax = int(buffer.size());
        int length = int(SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(item), reinterpret_cast<LPARAM>(&entry)));
        if (length < int(buffer.size()) - 1) return std::wstring(buffer.data(), std::size_t(length));
        buffer.resize(buffer.size() * 4);
    }
}

bool HandleTaskListNotify(Control& list, NMHDR* header, LRESULT& result) {
    result = 0;
    switch (header->code) {
    case LVN_GETDISPINFOW: {
        LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(header)->item;
        if (item.iItem < 0 || std::size_t(item.iItem) >= list.cells.size()) return true;
        const std::size_t row = std::size_t(item.iItem);
        if ((item.mask & LVIF_TEXT) && item.pszText != nullptr && item.cchTextMax > 0) {
            const std::vector<std::string>& texts = list.cells[row];
            const std::size_t column = std::size_t(std::max(item.iSubItem, 0));
            const std::wstring shown = Wide(VisibleText(column < texts.size() ? texts[column] : std::string()));
            lstrcpynW(item.pszText, shown.c_str(), item.cchTextMax);
        }
        if ((item.mask & LVIF_STATE) && item.iSubItem == 0) {
            item.state = (item.state & ~LVIS_STATEIMAGEMASK) | INDEXTOSTATEIMAGEMASK(list.checks[row] != 0 ? 2 : 1);
            item.stateMask |= LVIS_STATEIMAGEMASK;
        }
        return true;
    }
    case LVN_ODFINDITEMW:
        result = FindTaskRow(list, *reinterpret_cast<NMLVFINDITEMW*>(header));
        return true;
    case LVN_ITEMCHANGED: {
        // Where the list view keeps a virtual list's check boxes itself (a
        // click on one), it tells the change here.
        const auto* change = reinterpret_cast<NMLISTVIEW*>(header);
        const UINT before = (change->uOldState & LVIS_STATEIMAGEMASK) >> 12;
        const UINT after = (change->uNewState & LVIS_STATEIMAGEMASK) >> 12;
        if (!(change->uChanged & LVIF_STATE) || change->iItem < 0 || before == after || (after != 1 && after != 2))
            return false;
        list.checkChangedByList = change->iItem;
        SetTaskRowChecked(list, change->iItem, after == 2);
        return false;
    }
    case NM_CLICK: {
        // A click on a check box ticks or clears it (unless the list view did).
        const auto* click = reinterpret_cast<NMITEMACTIVATE*>(header);
        LVHITTESTINFO hit{};
        hit.pt = click->ptAction;
        const int item = int(SendMessageW(list.hwnd, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
        if (item >= 0 && (hit.flags & LVHT_ONITEMSTATEICON)) ToggleCheckUnlessTheListDid(list, item);
        return false;
    }
    case LVN_KEYDOWN: {
        // Space ticks or clears the focused row's box, once the list view has
        // had the key (it may do so itself).
        if (reinterpret_cast<NMLVKEYDOWN*>(header)->wVKey != VK_SPACE) return false;
        const int item = int(SendMessageW(list.hwnd, LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED));
        if (item >= 0 && RequestWindow) {
            list.checkChangedByList = -1;
            PostMessageW(RequestWindow, SpaceOnTaskListMessage, WPARAM(ControlNumberOf(list.hwnd)), LPARAM(item));
        }
        return false;
    }
    default:
        return false;
    }
}

// ---- shared helpers ----------------------------------------------------------

Control* FindControl(int control) {
    auto found = Controls.find(control);
    return found == Controls.end() ? nullptr : &found->second;
}

namespace {

// The first control of a page that Tab stops at; `otherwise` when it has none.
HWND FirstTabStop(HWND page, HWND otherwise) {
    for (HWND child = page ? GetWindow(page, GW_CHILD) : nullptr; child; child = GetWindow(child, GW_HWNDNEXT)) {
        const LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
        if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED)) return child;
    }
    return otherwise;
}

// The window's own keys, before a control or the dialog keys take them:
// Ctrl+Tab and Ctrl+Page Down show the next tab, Ctrl+Shift+Tab and
// Ctrl+Page Up the one before (its first control then has the focus), and Enter
// presses the push button that has the focus, as Space does.
// The keys of tab pages (SetPageShortcuts).
struct PageKeys {
    int panel;
    int index;
    int control;
    std::vector<PageKey> keys;
};
std::vector<PageKeys> PageShortcuts;  // user-interface thread only

// A key of a page where the focus is (or of the panel's tab while its page
// is shown): its event is raised; true when it was one.
bool TakePageKey(const MSG& msg, bool control, bool shift, bool alt) {
    for (const PageKeys& page : PageShortcuts) {
        Control* panel = FindControl(page.panel);
        if (!panel || page.index < 0 || std::size_t(page.index) >= panel->pages.size()) continue;
        HWND pageWindow = panel->pages[std::size_t(page.index)];
        const bool onPage = msg.hwnd == pageWindow || IsChild(pageWindow, msg.hwnd);
        const bool onTab = msg.hwnd == panel->hwnd && int(SendMessageW(panel->hwnd, TCM_GETCURSEL, 0, 0)) == page.index;
        if (!onPage && !onTab) continue;
        for (std::size_t index = 0; index < page.keys.size(); ++index) {
            const PageKey& key = page.keys[index];
            bool pressed = false;
            if (key.del) {
                pressed = msg.wParam == VK_DELETE && !control && !shift && !alt;
            } else if (key.function > 0) {
                pressed = msg.wParam == WPARAM(VK_F1 + key.function - 1) && !control && !shift && !alt;
            } else if (key.valid) {
                pressed = control && !alt && shift == key.withCtrl.shift && msg.wParam == WPARAM(key.withCtrl.letter);
            }
            if (!pressed) continue;
            PendingEvents.push_back(Event{EventKind::ShortcutKey, page.control, int(index)});
            return true;
        }
    }
    return false;
}

bool HandleWindowKey(const MSG& msg) {
    const bool control = GetKeyState(VK_CONTROL) < 0;
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool alt = GetKeyState(VK_MENU) < 0;
    if (TakePageKey(msg, control, shift, alt)) return true;
    if (msg.wParam == VK_RETURN && !control && !shift && !alt) {
        Control* focused = FindControl(ControlNumberOf(GetFocus()));
        if (!focused || focused->kind != Kind::PushButton) return false;
        SendMessageW(focused->hwnd, BM_CLICK, 0, 0);
        return true;
    }
    if (!control || alt) return false;
    int step = 0;
    if (msg.wParam == VK_TAB) step = shift ? -1 : 1;
    if (msg.wParam == VK_NEXT && !shift) step = 1;
    if (msg.wParam == VK_PRIOR && !shift) step = -1;
    if (step == 0) return false;
    for (auto& [number, panel] : Controls) {
        if (panel.kind != Kind::TabPanel) continue;
        int count = int(SendMessageW(panel.hwnd, TCM_GETITEMCOUNT, 0, 0));
        if (count < 2) return false;
        int selected = int(SendMessageW(panel.hwnd, TCM_GETCURSEL, 0, 0));
        const int shown = (selected + step + count) % count;
        SendMessageW(panel.hwnd, TCM_SETCURSEL, WPARAM(shown), 0);
        ShowTabPage(panel);
        SetFocus(FirstTabStop(shown < int(panel.pages.size()) ? panel.pages[std::size_t(shown)] : nullptr, panel.hwnd));
        return true;
    }
    return false;
}

}  // namespace

int ControlNumberOf(HWND hwnd) {
    if (!hwnd) return -1;
    for (auto& [number, control] : Controls) {
        if (control.hwnd == hwnd) return number;
        for (HWND page : control.pages) {
            if (page == hwnd) return number;
        }
    }
    return -1;
}

void PushEvent(EventKind kind, int control) { PendingEvents.push_back(Event{kind, control}); }

void DispatchUiMessage(MSG& msg) {
    if (msg.message == WM_KEYDOWN && MainWindow && (msg.hwnd == MainWindow || IsChild(MainWindow, msg.hwnd)) &&
        HandleWindowKey(msg))
        return;
    // Tab and Shift+Tab move the focus between our controls.
    if (MainWindow && IsDialogMessageW(MainWindow, &msg)) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    int count = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(std::size_t(std::max(count, 0)), L'\0');
    if (count > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), count);
    return wide;
}

std::string Utf8(const wchar_t* wide, int length) {
    if (length <= 0) return std::string();
    int count = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    std::string utf8(std::size_t(std::max(count, 0)), '\0');
    if (count > 0) WideCharToMultiByte(CP_UTF8, 0, wide, length, utf8.data(), count, nullptr, nullptr);
    return utf8;
}

std::string Utf8(const std::wstring& wide) { return Utf8(wide.data(), int(wide.size())); }

std::wstring WindowTextOf(HWND hwnd) {
    int length = GetWindowTextLengthW(hwnd);
    std::wstring text(std::size_t(std::max(length, 0)) + 1, L'\0');
    int got = GetWindowTextW(hwnd, text.data(), int(text.size()));
    text.resize(std::size_t(std::max(got, 0)));
    return text;
}

BITMAPINFO TopDownBitmapInfo(int width, int height, int bitCount) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // rows top to bottom
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = WORD(bitCount);
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

bool IsUiThread() { return UiThreadId == 0 || GetCurrentThreadId() == UiThreadId; }

void RunOnUiThread(void (*routine)(void*), void* data) {
    SentRequest request{routine, data, CurrentThreadStopMark(), false};
    if (request.stopMark && *request.stopMark) throw ThreadStopped{};
    // SendMessage waits until the user-interface thread has run the routine;
    // that thread serves sent messages whenever it waits for messages.
    SendMessageW(RequestWindow, RequestMessage, 0, reinterpret_cast<LPARAM>(&request));
    if (request.refused) throw ThreadStopped{};
}

void RedrawTaskRow(Control& list, int item) {
    if (item < 0) return;
    const bool posted = list.redrawFirst >= 0;
    list.redrawFirst = posted ? std::min(list.redrawFirst, item) : item;
    list.redrawLast = posted ? std::max(list.redrawLast, item) : item;
    if (posted) return;
    const int control = ControlNumberOf(list.hwnd);
    if (RequestWindow == nullptr || !PostMessageW(RequestWindow, RedrawRowsMessage, WPARAM(control), 0)) {
        DrawChangedRows(list);
    }
}

}  // namespace tk::win32

namespace tk {

using namespace tk::win32;

// ---- start and end -------------------------------------------------------

void StartToolkit() {
    Instance = GetModuleHandleW(nullptr);
    UiThreadId = GetCurrentThreadId();
    // No "insert a disk" prompt for a drive that is not ready.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    OleInitialize(nullptr);

    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_TAB_CLASSES | ICC_LISTVIEW_CLASSES |
                                                       ICC_TREEVIEW_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    RichEditLibrary = LoadLibraryW(L"msftedit.dll");
    if (RichEditLibrary) {
        RichEditClass = L"RICHEDIT50W";
    } else {
        RichEditLibrary = LoadLibraryW(L"riched20.dll");
        RichEditClass = L"RichEdit20W";
    }

    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        DefaultFont = CreateFontIndirectW(&metrics.lfMessageFont);
    }
    if (!DefaultFont) DefaultFont = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));

    HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
    RegisterWindowClass(MainWindowClass, HostProc, face);
    RegisterWindowClass(HostClass, HostProc, face);
    RegisterWindowClass(RequestClass, RequestProc, nullptr);
    RegisterWindowClass(ImageClass, PictureProc, nullptr);
    RegisterWindowClass(SurfaceClass, PictureProc, nullptr);
    RegisterWindowClass(NoticeClass, NoticeProc, nullptr);
    RequestWindow = CreateWindowExW(0, RequestClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, Instance, nullptr);
}

void StopToolkit() {
    LiveThreadsAtToolkitStop = CountLiveThreads();
    ReleaseThreads();
    StopFolderWatches();
    // A file dialog left behind at the close request is owned by the window,
    // and its thread is stuck in the kernel: destroying or even hiding the
    // window would wait for that thread. The window then goes with the
    // process, which ends right after this.
    if (MainWindow != nullptr && !DialogsLeftBehind()) DestroyWindow(MainWindow);
    MainWindow = nullptr;
    if (RequestWindow) DestroyWindow(RequestWindow);
    RequestWindow = nullptr;
    for (auto& [number, control] : Controls) {
        if (control.backBrush) DeleteObject(control.backBrush);
    }
    ReleaseImagesAndSurfaces();
    Controls.clear();
    for (HFONT font : Fonts) {
        if (font) DeleteObject(font);
    }
    Fonts.clear();
    if (DefaultFont && DefaultFont != GetStockObject(DEFAULT_GUI_FONT)) DeleteObject(DefaultFont);
    DefaultFont = nullptr;
    PendingEvents.clear();
    if (RichEditLibrary) FreeLibrary(RichEditLibrary);
    RichEditLibrary = nullptr;
    OleUninitialize();
}

// ---- fonts ------------------------------------------------------------------

int CreateFontFace(const std::string& face, int points, FontWeight weight) {
    return OnUi([&]() -> int {
        std::wstring name = Wide(face);
        if (name.size() >= LF_FACESIZE) return 0;
        HDC screen = GetDC(nullptr);
        int pixelsPerInch = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);

        LOGFONTW description{};
        description.lfHeight = -MulDiv(points, pixelsPerInch, 72);
        description.lfWeight = weight == FontWeight::Bold ? FW_BOLD : FW_NORMAL;
        description.lfCharSet = DEFAULT_CHARSET;
        description.lfOutPrecision = OUT_TT_PRECIS;
        description.lfQuality = CLEARTYPE_QUALITY;
        lstrcpynW(description.lfFaceName, FaceOrLikeIt(name, description).c_str(), LF_FACESIZE);
        HFONT font = CreateFontIndirectW(&description);
        if (!font) return 0;
        Fonts.push_back(font);
        return int(Fonts.size());
    });
}

// ---- the window ----------------------------------------------------------

void OpenMainWindow(int clientWidth, int clientHeight, const std::string& title) {
    OnUi([&] {
        DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
        RECT frame{0, 0, clientWidth, clientHeight};
        AdjustWindowRectEx(&frame, style, FALSE, WS_EX_CONTROLPARENT);
        int width = frame.right - frame.left;
        int height = frame.bottom - frame.top;
        // Centred with its frame on the work area: the screen without the task bar.
        RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        int x = area.left + (area.right - area.left - width) / 2;
        int y = area.top + (area.bottom - area.top - height) / 2;
        MainWindow = CreateWindowExW(WS_EX_CONTROLPARENT, MainWindowClass, Wide(title).c_str(), style, x, y, width,
                                     height, nullptr, nullptr, Instance, nullptr);
        CurrentParent = MainWindow;
        if (MainWindow) ServeWindowAccessibility(MainWindow);
        ShowWindow(MainWindow, SW_SHOWNORMAL);
        UpdateWindow(MainWindow);
    });
}

// ---- where new controls go ----------------------------------------------

void UseWindowAsParent() {
    OnUi([&] { CurrentParent = MainWindow; });
}

void UseContainerAsParent(int container) {
    OnUi([&] {
        if (Control* control = FindControl(container)) CurrentParent = control->hwnd;
    });
}

void AddTab(int panel, const std::string& caption) {
    OnUi([&] {
        Control* control = FindControl(panel);
        if (!control || control->kind != Kind::TabPanel) return;
        std::wstring text = Wide(caption);
        TCITEMW tab{};
        tab.mask = TCIF_TEXT;
        tab.pszText = text.data();
        int index = int(control->pages.size());
        SendMessageW(control->hwnd, TCM_INSERTITEMW, WPARAM(index), reinterpret_cast<LPARAM>(&tab));
        // The page covers the panel's display area, below the row of tabs.
        RECT area;
        GetClientRect(control->hwnd, &area);
        SendMessageW(control->hwnd, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
        HWND page = CreateHost(control->hwnd, area.left, area.top, area.right - area.left, area.bottom - area.top, 0);
        control->pages.push_back(page);
        ShowTabPage(*control);
        CurrentParent = page;
    });
}

// ---- creating controls ---------------------------------------------------

void CreateContainer(int control, int x, int y, int width, int height) {
    OnUi([&] {
        Control& created = AddControl(control, Kind::Container, HostClass, L"", WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                      WS_EX_CLIENTEDGE | WS_EX_CONTROLPARENT, x, y, width, height);
        (void)created;
    });
}

void CreateImageView(int control, int x, int y, int image) {
    OnUi([&] {
        auto found = Images.find(image);
        int width = found == Images.end() ? 0 : found->second.width;
        int height = found == Images.end() ? 0 : found->second.height;
        Control& created = AddControl(control, Kind::ImageView, ImageClass, L"", 0, 0, x, y, width, height);
        created.image = image;
    });
}

void CreateLabel(int control, int x, int y, int width, int height, const std::string& text, Align align) {
    OnUi([&] {
        DWORD style = SS_NOPREFIX | (align == Align::Centre ? SS_CENTER : SS_LEFT);
        AddControl(control, Kind::Label, L"STATIC", Wide(text), style, 0, x, y, width, height);
    });
}

void CreateTabPanel(int control, int x, int y, int width, int height) {
    OnUi([&] {
        AddControl(control, Kind::TabPanel, WC_TABCONTROLW, L"", WS_TABSTOP | WS_CLIPSIBLINGS, WS_EX_CONTROLPARENT, x,
                   y, width, height);
    });
}

void CreateTextInput(int control, int x, int y, int width, int height) {
    OnUi([&] {
        Control& created = AddControl(control, Kind::TextInput, L"EDIT", L"", WS_TABSTOP | ES_CENTER | ES_AUTOHSCROLL,
                                      WS_EX_CLIENTEDGE, x, y, width, height);
        // An edit field holds 30,000 characters unless told otherwise; the
        // program sets no limit, so the field has none but the system's own.
        if (created.hwnd) SendMessageW(created.hwnd, EM_SETLIMITTEXT, 0, 0);
    });
}

void CreateRichTextField(int control, int x, int y, int width, int height) {
    OnUi([&] {
        // Read-only fields take no Tab stop: a multi-line field would keep
        // the Tab key for itself.
        Control& created =
            AddControl(control, Kind::RichText, RichEditClass, L"",
                       ES_MULTILINE | ES_READONLY | ES_CENTER | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_VSCROLL |
                           WS_HSCROLL,
                       0, x, y, width, height);
        if (created.hwnd) {
            // Lines are centred as paragraphs; every paragraph keeps the format.
            PARAFORMAT2 format{};
            format.cbSize = sizeof format;
            format.dwMask = PFM_ALIGNMENT;
            format.wAlignment = PFA_CENTER;
            SendMessageW(created.hwnd, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&format));
        }
    });
}

void CreateFolderTree(int control, int x, int y, int width, int height) {
    OnUi([&] {
        Control& created = AddControl(control, Kind::FolderTree, WC_TREEVIEWW, L"",
                                      WS_TABSTOP | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT |
                                          TVS_SHOWSELALWAYS,
                                      WS_EX_CLIENTEDGE, x, y, width, height);
        if (created.hwnd) InitFolderTree(created);
    });
}

void CreateFileList(int control, int x, int y, int width, int height) {
    OnUi([&] {
        Control& created = AddControl(control, Kind::FileList, WC_LISTVIEWW, L"",
                                      WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS, WS_EX_CLIENTEDGE, x, y, width,
                                      height);
        if (created.hwnd) InitFileList(created);
    });
}

void CreateOptionButton(int control, int x, int y, int width, int height, const std::string& text) {
    OnUi([&] {
        // Only the first of a group is a Tab stop; the arrow keys move inside it.
        bool first = !(LastCreatedWasOption && LastOptionParent == CurrentParent);
        AddControl(control, Kind::OptionButton, L"BUTTON", Wide(text),
                   BS_AUTORADIOBUTTON | (first ? WS_TABSTOP : 0), 0, x, y, width, height);
    });
}

void CreatePushButton(int control, int x, int y, int width, int height, const std::string& text) {
    OnUi([&] {
        AddControl(control, Kind::PushButton, L"BUTTON", Wide(text), BS_PUSHBUTTON | WS_TABSTOP, 0, x, y, width,
                   height);
    });
}

void CreateTaskList(int control, int x, int y, int width, int height) {
    OnUi([&] {
        Control& created = AddControl(control, Kind::TaskList, WC_LISTVIEWW, L"",
                                      WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_OWNERDATA,
                                      WS_EX_CLIENTEDGE, x, y, width, height);
        if (created.hwnd) {
            DWORD extended = LVS_EX_CHECKBOXES | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER;
            SendMessageW(created.hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
            // The check boxes are ours: the list view asks for them as it draws.
            SendMessageW(created.hwnd, LVM_SETCALLBACKMASK, LVIS_STATEIMAGEMASK, 0);
        }
    });
}

void AddListColumn(int control, const std::string& title, int width) {
    OnUi([&] {
        Control* list = FindControl(control);
        if (!list) return;
        HWND header = reinterpret_cast<HWND>(SendMessageW(list->hwnd, LVM_GETHEADER, 0, 0));
        int index = header ? int(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
        std::wstring text = Wide(title);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        column.pszText = text.data();
        column.cx = width;
        column.iSubItem = index;
        SendMessageW(list->hwnd, LVM_INSERTCOLUMNW, WPARAM(index), reinterpret_cast<LPARAM>(&column));
    });
}

void CreateDrawingSurface(int control, int x, int y, int width, int height) {
    OnUi([&] {
        Control& created = AddControl(control, Kind::Surface, SurfaceClass, L"", 0, 0, x, y, width, height);
        InitSurface(created, width, height);
        // Its tooltip: the words that go with its value, asked for as it shows.
        if (!created.hwnd) return;
        HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, created.hwnd, nullptr,
                                   Instance, nullptr);
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = created.hwnd;
        tool.uId = UINT_PTR(created.hwnd);
        tool.lpszText = LPSTR_TEXTCALLBACKW;
        if (tip) SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    });
}

void CreateNotice(int control, int x, int y, int width, int height) {
    OnUi([&] {
        Control& created = AddControl(control, Kind::Notice, NoticeClass, L"", WS_CLIPSIBLINGS, 0, x, y, width, height);
        if (!created.hwnd) return;
        ShowWindow(created.hwnd, SW_HIDE);
        // The controls it lies over must not paint over it (the ring paints
        // from the worker, straight onto the screen).
        RECT notice{x, y, x + width, y + height};
        for (HWND sibling = GetWindow(created.hwnd, GW_HWNDFIRST); sibling; sibling = GetWindow(sibling, GW_HWNDNEXT)) {
            if (sibling == created.hwnd) continue;
            RECT area, common;
            GetWindowRect(sibling, &area);
            MapWindowPoints(nullptr, GetParent(created.hwnd), reinterpret_cast<POINT*>(&area), 2);
            if (IntersectRect(&common, &area, &notice))
                SetWindowLongPtrW(sibling, GWL_STYLE, GetWindowLongPtrW(sibling, GWL_STYLE) | WS_CLIPSIBLINGS);
        }
    });
}

void ShowNotice(int control, const std::string& text, bool warning) {
    OnUi([&] {
        Control* notice = FindControl(control);
        if (!notice || notice->kind != Kind::Notice || !notice->hwnd) return;
        // Kept with the scripted dialogs' messages too; shown all the same.
        if (script::Active()) script::Record("Notice", text);
        const std::wstring said = Wide(text);
        SetWindowLongPtrW(notice->hwnd, GWLP_USERDATA, warning ? 1 : 0);
        SetWindowTextW(notice->hwnd, said.c_str());
        notice->accessibleName = said;
        notice->accessibleDescription = warning ? Wide(NoticeWarningDescription) : std::wstring();
        SetWindowPos(notice->hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        InvalidateRect(notice->hwnd, nullptr, TRUE);
        NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, notice->hwnd, OBJID_CLIENT, CHILDID_SELF);
        // Screen readers speak an alert when they hear of it.
        NotifyWinEvent(EVENT_SYSTEM_ALERT, notice->hwnd, OBJID_CLIENT, CHILDID_SELF);
    });
}

void HideNotice(int control) {
    OnUi([&] {
        Control* notice = FindControl(control);
        if (notice && notice->kind == Kind::Notice && notice->hwnd) ShowWindow(notice->hwnd, SW_HIDE);
    });
}

void SetPageShortcuts(int panel, int index, int control, const std::vector<std::string>& keys) {
    OnUi([&] {
        std::vector<PageKey> shortcuts;
        for (const std::string& key : keys) shortcuts.push_back(PageKeyOf(key));
        for (PageKeys& page : PageShortcuts) {
            if (page.panel == panel && page.index == index) {
                page.control = control;
                page.keys = shortcuts;
                return;
            }
        }
        PageShortcuts.push_back(PageKeys{panel, index, control, shortcuts});
    });
}

void SetControlFont(int control, int font) {
    OnUi([&] {
        Control* target = FindControl(control);
        if (!target || font < 1 || font > int(Fonts.size())) return;
        target->font = Fonts[std::size_t(font - 1)];
        SendMessageW(target->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(target->font), TRUE);
    });
}

void SetControlColours(int control, Rgb text, Rgb background) {
    OnUi([&] {
        Control* target = FindControl(control);
        if (!target) return;
        if (target->backBrush) DeleteObject(target->backBrush);
        target->hasColours = true;
        target->textColour = ToColorRef(text);
        target->backColour = ToColorRef(background);
        target->backBrush = CreateSolidBrush(target->backColour);
        InvalidateRect(target->hwnd, nullptr, TRUE);
    });
}

void SetControlBackground(int control, Rgb background) {
    OnUi([&] {
        Control* target = FindControl(control);
        if (!target) return;
        if (target->backBrush) DeleteObject(target->backBrush);
        target->backColour = ToColorRef(background);
        target->backBrush = CreateSolidBrush(target->backColour);
        InvalidateRect(target->hwnd, nullptr, TRUE);
    });
}

// ---- texts, states, focus, tabs ------------------------------------------

std::string GetControlText(int control) {
    return OnUi([&]() -> std::string {
        Control* target = FindControl(control);
        if (!target) return std::string();
        if (target->kind == Kind::FolderTree) return FolderTreePath(*target);
        std::wstring text = WindowTextOf(target->hwnd);
        if (target->kind == Kind::RichText) text = NormaliseLineBreaks(text);
        return Utf8(text);
    });
}

void SetControlText(int control, const std::string& text) {
    OnUi([&] {
        Control* target = FindControl(control);
        if (!target) return;
        // Only the user's edits are events.
        bool suppressed = SuppressTextEvents;
        SuppressTextEvents = true;
        SetWindowTextW(target->hwnd, Wide(text).c_str());
        SuppressTextEvents = suppressed;
    });
}

std::string GetTextInSystemCodePage(int control) {
    return OnUi([&]() -> std::string {
        Control* target = FindControl(control);
        if (!target) return std::string();
        std::wstring text = WindowTextOf(target->hwnd);
        if (text.empty()) return std::string();
        int count = WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
        std::string bytes(std::size_t(std::max(count, 0)), '\0');
        if (count > 0) {
            WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), bytes.data(), count, nullptr, nullptr);
        }
        return bytes;
    });
}

bool IsChecked(int control) {
    return OnUi([&]() -> bool {
        Control* target = FindControl(control);
        return target && SendMessageW(target->hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
    });
}

void SetChecked(int control, bool checked) {
    OnUi([&] {
        Control* target = FindControl(control);
        if (!target) return;
        if (checked && target->kind == Kind::OptionButton) {
            for (auto& [number, other] : Controls) {
                if (number != control && other.kind == Kind::OptionButton && other.group == target->group) {
                    SendMessageW(other.hwnd, BM_SETCHECK, BST_UNCHECKED, 0);
                }
            }
        }
        SendMessageW(target->hwnd, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    });
}

void SelectTab(int panel, int index) {
    OnUi([&] {
        Control* target = FindControl(panel);
        if (!target || target->kind != Kind::TabPanel || index < 0 || index >= int(target->pages.size())) return;
        SendMessageW(target->hwnd, TCM_SETCURSEL, WPARAM(index), 0);
        ShowTabPage(*target);
    });
}

void GiveFocus(int control) {
    OnUi([&] {
        if (Control* target = FindControl(control)) SetFocus(target->hwnd);
    });
}

// ---- window messages the program sends itself -----------------------------

void ShowScrollBar(int control, ScrollBar bar, bool show) {
    OnUi([&] {
        if (Control* target = FindControl(control)) {
            SendMessageA(target->hwnd, 0x460 /* EM_SHOWSCROLLBAR */, WPARAM(bar), show ? 1 : 0);
        }
    });
}

void SetRedraw(int control, bool redraw) {
    OnUi([&] {
        Control* target = FindControl(control);
        if (!target) return;
        SendMessageA(target->hwnd, 0x000B /* WM_SETREDRAW */, redraw ? 1 : 0, 0);
        // Turning drawing back on does not repaint by itself.
        if (redraw) RedrawWindow(target->hwnd, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
    });
}

void ScrollList(int control, int dx, int dy) {
    OnUi([&] {
        Control* target = FindControl(control);
        if (!target) return;
        LetListDraw(*target);  // a list that does not draw does not scroll either
        SendMessageA(target->hwnd, 0x1014 /* LVM_SCROLL */, WPARAM(dx), dy);
    });
}

// ---- rich-text fields ----------------------------------------------------

void ClearRichText(int control) {
    OnUi([&] {
        if (Control* target = FindControl(control)) SetWindowTextW(target->hwnd, L"");
    });
}

void InsertRichTextLine(int control, int line, const std::string& text) {
    OnUi([&] {
        Control* target = FindControl(control);
        if (!target || line < 0) return;
        HWND field = target->hwnd;
        LRESULT start = SendMessageW(field, EM_LINEINDEX, WPARAM(line), 0);
        if (start < 0) start = GetWindowTextLengthW(field);  // past the last line: at the end
        std::wstring insertion = Wide(text) + L"\r";
        SendMessageW(field, EM_HIDESELECTION, TRUE, 0);
        SendMessageW(field, EM_SETSEL, WPARAM(start), start);
        SendMessageW(field, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(insertion.c_str()));
        SendMessageW(field, EM_HIDESELECTION, FALSE, 0);
    });
}

// ---- paths -------------------------------------------------------------------

char PathSeparator() { return '\\'; }

// ---- lists -------------------------------------------------------------------

void SetFileListFolder(int control, const std::string& folder) {
    OnUi([&] {
        Control* target = FindControl(control);
        if (target && target->kind == Kind::FileList) ShowFileListFolder(*target, Wide(folder));
    });
}

int CountListItems(int control) {
    return OnUi([&]() -> int {
        Control* target = FindControl(control);
        return target ? RowCount(*target) : 0;
    });
}

void RevealTreeFolder(int control, const std::string& folder) {
    OnUi([&] {
        Control* target = FindControl(control);
        if (target && target->kind == Kind::FolderTree && !folder.empty()) win32::RevealTreeFolder(*target, folder);
    });
}

void SelectFileListEntry(int control, const std::string& name) {
    OnUi([&] {
        Control* target = FindControl(control);
        if (target && target->kind == Kind::FileList && !name.empty()) RevealFileListEntry(*target, Wide(name));
    });
}

bool IsListItemSelected(int control, int item) {
    return OnUi([&]() -> bool {
        Control* target = FindControl(control);
        if (!target || item < 0 || item >= ListCount(target->hwnd)) return false;
        return (SendMessageW(target->hwnd, LVM_GETITEMSTATE, WPARAM(item), LVIS_SELECTED) & LVIS_SELECTED) != 0;
    });
}

std::vector<int> SelectedListItems(int control) {
    return OnUi([&] {
        std::vector<int> rows;
        Control* target = FindControl(control);
        if (!target) return rows;
        for (int row = -1;;) {
            row = int(SendMessageW(target->hwnd, LVM_GETNEXTITEM, WPARAM(row), MAKELPARAM(LVNI_SELECTED, 0)));
            if (row < 0 || (!rows.empty() && row <= rows.back())) break;
            rows.push_back(row);
        }
        return rows;
    });
}

std::string GetListItemText(int control, int item, int column) {
    return OnUi([&]() -> std::string {
        Control* target = FindControl(control);
        if (!target || item < 0 || item >= RowCount(*target) || column < 0) return std::string();
        return CellText(*target, item, column);
    });
}

void ClearListItems(int control) {
    OnUi([&] {
        if (Control* target = FindControl(control)) {
            SendMessageW(target->hwnd, LVM_DELETEALLITEMS, 0, 0);
            ForgetRows(*target, 0, target->extras.size());
            target->cells.clear();
            target->checks.clear();
            target->extras.clear();
        }
    });
}

void RemoveListItem(int control, int item) {
    OnUi([&] {
        Control* target = FindControl(control);
        if (!target || target->kind != Kind::TaskList || item < 0 || std::size_t(item) >= target->cells.size()) return;
        // The list view moves the selection of the rows below up with them.
        ForgetRows(*target, std::size_t(item), std::size_t(item) + 1);
        target->cells.erase(target->cells.begin() + item);
        target->checks.erase(target->checks.begin() + item);
        target->extras.erase(target->extras.begin() + item);
        SendMessageW(target->hwnd, LVM_DELETEITEM, WPARAM(item), 0);
    });
}

void AppendListItem(int control, const std::string& columns) {
    // Rows the window's thread appends come in a run (a checksum file's, a
    // drop's, "Next"): the list draws once the run is over.
    const bool held = IsUiThread();
    OnUi([&] {
        Control* target = FindControl(control);
        if (!target) return;
        const std::vector<std::string> texts = ColumnTexts(columns);
        if (held && !target->drawingHeld && RequestWindow &&
            PostMessageW(RequestWindow, ResumeDrawingMessage, WPARAM(control), 0)) {
            SendMessageW(target->hwnd, WM_SETREDRAW, FALSE, 0);
            target->drawingHeld = true;
        }
        if (target->kind == Kind::TaskList) {
            AppendTaskRow(*target, texts);
            TellRowCount(*target, true);
            return;
        }
        // The first column's text goes in with the row.
        const std::string first = texts.empty() ? std::string() : texts[0];
        const std::wstring shown = Wide(first);
        LVITEMW entry{};
        entry.mask = LVIF_TEXT;
        entry.iItem = ListCount(target->hwnd);
        entry.pszText = const_cast<wchar_t*>(shown.c_str());
        int item = int(SendMessageW(target->hwnd, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&entry)));
        if (item < 0) return;
        for (std::size_t column = 1; column < texts.size(); ++column) {
            WriteCell(*target, item, int(column), texts[column]);
        }
    });
}

void ReplaceListItems(int control, std::vector<std::string> cells) {
    OnUi([&] {
        Control* target = FindControl(control);
        if (!target || target->kind != Kind::TaskList) return;
        const std::size_t columns = std::size_t(ListColumnCount(target->hwnd));
        SendMessageW(target->hwnd, LVM_DELETEALLITEMS, 0, 0);  // and the selection
        ForgetRows(*target, 0, target->extras.size());
        target->cells.clear();
        target->checks.clear();
        target->extras.clear();
        if (columns > 0) {
            const std::size_t rows = (cells.size() + columns - 1) / columns;
            cells.resize(rows * columns);
            target->cells.reserve(rows);
            for (std::size_t row = 0; row < rows; ++row) {
                const auto first = cells.begin() + std::ptrdiff_t(row * columns);
                target->cells.emplace_back(std::make_move_iterator(first),
                                           std::make_move_iterator(first + std::ptrdiff_t(columns)));
            }
            target->checks.assign(rows, 0);
            target->extras.assign(rows, 0);
        }
        TellRowCount(*target, false);
    });
}

void SetListItemText(int control, int item, int column, const std::string& text) {
    OnUi([&] {
        Control* target = FindControl(control);
        if (!target || item < 0 || item >= ListCount(target->hwnd) || column < 0) return;
        WriteCell(*target, item, column, text);
    });
}

bool SetListItemTextIf(int control, int item, int column, const std::string& text, int checkColumn,
                       const std::string& expected) {
    // One request: nothing else runs on the user-interface thread between the
    // check and the write.
    return OnUi([&]() -> bool {
        Control* target = FindControl(control);
        if (!target || item < 0 || item >= RowCount(*target) || column < 0 || checkColumn < 0) return false;
        if (CellText(*target, item, checkColumn) != expected) return false;
        WriteCell(*target, item, column, text);
        return true;
    });
}

void SetListItemChecked(int control, int item, bool checked) {
    OnUi([&] {
        Control* target = FindControl(control);
        if (!target || item < 0 || item >= ListCount(target->hwnd)) return;
        if (target->kind == Kind::TaskList)
            SetTaskRowChecked(*target, item, checked);
        else
            SetListItemState(target->hwnd, item, INDEXTOSTATEIMAGEMASK(checked ? 2 : 1), LVIS_STATEIMAGEMASK);
    });
}

void ClearListItemSelection(int control, int item) {
    OnUi([&] {
        Control* target = FindControl(control);
        if (!target || item < 0 || item >= ListCount(target->hwnd)) return;
        SetListItemState(target->hwnd, item, 0, LVIS_SELECTED | LVIS_FOCUSED);
    });
}

// ---- events ----------------------------------------------------------------

Event WaitForEvent() {
    MSG msg;
    while (PendingEvents.empty()) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) return Event{EventKind::CloseRequest, -1};  // WM_QUIT: nothing more will come
        DispatchUiMessage(msg);
    }
    Event event = PendingEvents.front();
    PendingEvents.pop_front();
    return event;
}

}  // namespace tk
