// The driver's keyboard and what assistive tools see, over Win32: keys are
// posted to the focused control and go through the program's own message
// dispatch, and the controls are read through IAccessible, from
// AccessibleObjectFromWindow as a screen reader gets them.
#include "platform/toolkit_driver.h"
#include "platform/win32/backend_win32.h"

#include <oleacc.h>

#include <cstring>

namespace tk::drive {

using namespace tk::win32;

namespace {

// Maps an MSAA role to a short word. A role not listed becomes "other " followed by its number.
std::string RoleWord(LONG role) {
    switch (role) {
    case ROLE_SYSTEM_WINDOW: return "frame";
    case ROLE_SYSTEM_STATICTEXT: return "label";
    case ROLE_SYSTEM_GRAPHIC: return "graphic";
    case ROLE_SYSTEM_TEXT: return "text";
    case ROLE_SYSTEM_PAGETAB: return "page tab";
    case ROLE_SYSTEM_PAGETABLIST: return "page tab list";
    case ROLE_SYSTEM_OUTLINE: return "tree";
    case ROLE_SYSTEM_LIST: return "list";
    case ROLE_SYSTEM_LISTITEM: return "list item";
    case ROLE_SYSTEM_PUSHBUTTON: return "push button";
    case ROLE_SYSTEM_RADIOBUTTON: return "option button";
    case ROLE_SYSTEM_CHECKBUTTON: return "check box";
    case ROLE_SYSTEM_PROGRESSBAR: return "progress bar";
    case ROLE_SYSTEM_GROUPING: return "grouping";
    case ROLE_SYSTEM_CLIENT: return "client";
    case ROLE_SYSTEM_ALERT: return "alert";
    default: return "other " + std::to_string(role);
    }
}

// Frees the string the getter handed over even when the call failed; SysFreeString accepts null.
std::string TextOf(HRESULT result, BSTR text) {
    std::string out = result == S_OK && text ? Utf8(text, int(SysStringLen(text))) : std::string();
    SysFreeString(text);
    return out;
}

// Reads one object, or one of its children, into AccessibleFacts. Child 0 (CHILDID_SELF) is the
// object itself, and items are numbered from 1. A getter that gives no answer leaves its field
// empty or false.
AccessibleFacts FactsOf(IAccessible* object, LONG child) {
    AccessibleFacts facts;
    if (!object) return facts;
    VARIANT id;
    VariantInit(&id);
    id.vt = VT_I4;
    id.lVal = child;
    VARIANT role;
    VariantInit(&role);
    // served is false when the object gives no numeric role; role then stays empty.
    facts.served = object->get_accRole(id, &role) == S_OK && role.vt == VT_I4;
    if (facts.served) facts.role = RoleWord(role.lVal);
    VariantClear(&role);
    // One call a statement: the text is read after the call has set it.
    BSTR text = nullptr;
    HRESULT result = object->get_accName(id, &text);
    facts.name = TextOf(result, text);
    // Reset between getters so that a getter which fails without writing the pointer does not pass
    // TextOf the previous, already freed string.
    text = nullptr;
    result = object->get_accDescription(id, &text);
    facts.description = TextOf(result, text);
    text = nullptr;
    result = object->get_accValue(id, &text);
    facts.value = TextOf(result, text);
    text = nullptr;
    result = object->get_accDefaultAction(id, &text);
    const std::string action = TextOf(result, text);
    VARIANT state;
    VariantInit(&state);
    // When the state is not a number, focusable and checked stay false.
    if (object->get_accState(id, &state) == S_OK && state.vt == VT_I4) {
        facts.focusable = (state.lVal & STATE_SYSTEM_FOCUSABLE) != 0;
        facts.checked = (state.lVal & STATE_SYSTEM_CHECKED) != 0;
    }
    VariantClear(&state);
    // A list's row with a check box offers to check or uncheck it.
    facts.checkable = facts.role == "check box" || action == "Check" || action == "Uncheck";
    return facts;
}

// Control -1 is the main window; its OBJID_WINDOW object carries the title. Other numbers use the
// control's client object. An unknown control, or a failed request, gives null. The caller must
// Release a non-null result.
IAccessible* ObjectOf(int control) {
    HWND hwnd = nullptr;
    LONG which = OBJID_CLIENT;
    if (control == -1) {
        hwnd = MainWindow;
        which = OBJID_WINDOW;
    } else if (Control* target = FindControl(control)) {
        hwnd = target->hwnd;
    }
    IAccessible* object = nullptr;
    if (!hwnd || FAILED(AccessibleObjectFromWindow(hwnd, DWORD(which), __uuidof(IAccessible),
                                                   reinterpret_cast<void**>(&object))))
        return nullptr;
    return object;
}

AccessibleFacts ReadChild(int control, int index) {
    IAccessible* object = ObjectOf(control);
    if (!object) return {};
    AccessibleFacts facts;
    LONG count = 0;
    // Accessible children are numbered from 1, so item 0 is child 1. An index outside the count
    // returns empty facts.
    if (object->get_accChildCount(&count) == S_OK && index >= 0 && index < count) facts = FactsOf(object, index + 1);
    object->Release();
    return facts;
}

UINT VirtualKey(Key key) {
    switch (key) {
    case Key::Tab: return VK_TAB;
    case Key::Space: return VK_SPACE;
    case Key::Enter: return VK_RETURN;
    case Key::PageUp: return VK_PRIOR;
    case Key::PageDown: return VK_NEXT;
    case Key::Left: return VK_LEFT;
    case Key::Right: return VK_RIGHT;
    case Key::Up: return VK_UP;
    case Key::Down: return VK_DOWN;
    case Key::Home: return VK_HOME;
    case Key::End: return VK_END;
    case Key::Delete: return VK_DELETE;
    case Key::F5: return VK_F5;
    }
    // A Key with no mapping gives 0.
    return 0;
}

void DispatchWaiting() {
    MSG msg;
    // Drains everything queued for this thread, so the posted key is handled before the function
    // returns. A WM_QUIT ends the loop.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) break;
        DispatchUiMessage(msg);
    }
}

// A key pressed and released in the focused control, with the modifier keys
// held as the keyboard state of this thread, which the controls and the
// dialog keys read.
void PressVirtualKey(UINT vk, bool shift, bool control) {
    // When nothing has the focus, the key goes to the main window.
    HWND target = GetFocus() ? GetFocus() : MainWindow;
    if (!target) return;
    BYTE saved[256];
    GetKeyboardState(saved);
    BYTE held[256];
    std::memcpy(held, saved, sizeof held);
    // 0x80 is the high bit, which GetKeyState reports as held. All other keys keep their saved
    // state.
    held[VK_SHIFT] = shift ? 0x80 : 0;
    held[VK_CONTROL] = control ? 0x80 : 0;
    SetKeyboardState(held);
    // The scan code goes in bits 16 to 23 of lParam, and the repeat count of 1 goes in the low
    // word.
    const LPARAM scan = LPARAM(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)) << 16;
    PostMessageW(target, WM_KEYDOWN, vk, scan | 1);
    DispatchWaiting();
    // The key-down may have moved the focus, as Tab does, so the key-up goes to the control that
    // has the focus now.
    HWND now = GetFocus() ? GetFocus() : target;
    // Bit 30 (key was down) and bit 31 (being released) mark the message as a release.
    PostMessageW(now, WM_KEYUP, vk, scan | 1 | (LPARAM(1) << 30) | (LPARAM(1) << 31));
    DispatchWaiting();
    // The saved state is restored only after both messages have been dispatched, so the modifiers
    // stay held while the key is handled.
    SetKeyboardState(saved);
}

}  // namespace

void PressKey(Key key, KeyModifiers modifiers) { PressVirtualKey(VirtualKey(key), modifiers.shift, modifiers.control); }

// The virtual key codes for 'A' to 'Z' equal the ASCII capitals, so the letter is passed as it
// stands. Control is held on every call.
void PressControlKey(char letter, bool shift) { PressVirtualKey(UINT(letter), shift, true); }

AccessibleFacts ReadAccessible(int control) {
    IAccessible* object = ObjectOf(control);
    if (!object) return {};
    AccessibleFacts facts = FactsOf(object, CHILDID_SELF);
    object->Release();
    return facts;
}

AccessibleFacts ReadAccessibleTab(int panel, int index) { return ReadChild(panel, index); }

AccessibleFacts ReadAccessibleListRow(int control, int item) { return ReadChild(control, item); }

// A cell's text as a screen reader gives it: the row's accessible object
// tells the mark in its description.
std::string AccessibleListItemText(int control, int item, int column) {
    Control* target = FindControl(control);
    if (!target || item < 0) return std::string();
    std::string text = Utf8(ListItemText(target->hwnd, item, column));
    const AccessibleFacts row = ReadChild(control, item);
    // The row's accessible description is appended in parentheses, e.g. "report.txt (matches)". A
    // row with no description gives the bare cell text.
    if (!row.description.empty()) text += " (" + row.description + ")";
    return text;
}

bool SetTextAsAssistiveTool(int control, const std::string& text) {
    IAccessible* object = ObjectOf(control);
    if (!object) return false;
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    const std::wstring wide = Wide(text);
    BSTR value = SysAllocStringLen(wide.data(), UINT(wide.size()));
    // For a text input whose platform object refuses the value, the accessibility layer falls back
    // to WM_SETTEXT.
    const bool set = object->put_accValue(self, value) == S_OK;
    SysFreeString(value);
    object->Release();
    return set;
}

Geometry WindowFrameGeometry() {
    RECT frame{};
    // Without a main window, or when the frame cannot be read, the geometry is all zeros.
    if (!MainWindow || !GetWindowRect(MainWindow, &frame)) return Geometry{0, 0, 0, 0};
    return Geometry{frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top};
}

Geometry ScreenWorkArea() {
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    // If the work area cannot be read, area keeps the full screen size set above.
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return Geometry{area.left, area.top, area.right - area.left, area.bottom - area.top};
}

}  // namespace tk::drive
