// What assistive tools (screen readers, automation tools) are told of our
// controls, through the platform's accessibility interface (IAccessible).
// Each control answers WM_GETOBJECT with an object of ours that asks the
// platform's standard object first and fills in what that leaves out: the
// names given by SetAccessibleName or by the label created just before a
// control, the role of each kind of control, a drawing surface as a progress
// indicator with its percentage, the tabs of a tab panel and the rows of a
// list (with the check box of a task list's row).
#include "platform/win32/backend_win32.h"

#include <oleacc.h>

#include <string>

namespace tk::win32 {

namespace {

// The same id must be given when installing and when removing the subclass.
constexpr UINT_PTR SubclassId = 0x51A11;
// Marks the main window in the subclass data. The main window answers requests for OBJID_WINDOW;
// controls answer OBJID_CLIENT.
constexpr int MainWindowNumber = -1;  // the window itself: its frame object, titled

bool IsSelf(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }

// Child numbers start at 1, so child 1 is item 0. CHILDID_SELF, or a child that is not a number,
// gives -1.
int ChildIndex(const VARIANT& child) { return child.vt == VT_I4 ? int(child.lVal) - 1 : -1; }

HRESULT GiveText(const std::wstring& text, BSTR* out) {
    *out = SysAllocStringLen(text.data(), UINT(text.size()));
    // The BSTR goes to the caller. A failed allocation reports E_OUTOFMEMORY.
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT GiveNumber(VARIANT* out, LONG number) {
    VariantInit(out);
    out->vt = VT_I4;
    out->lVal = number;
    return S_OK;
}

// 0 means the kind has no role of its own here, so get_accRole passes the question to the
// platform's object.
LONG RoleOfKind(Kind kind) {
    switch (kind) {
    case Kind::ImageView: return ROLE_SYSTEM_GRAPHIC;
    case Kind::Label: return ROLE_SYSTEM_STATICTEXT;
    case Kind::TabPanel: return ROLE_SYSTEM_PAGETABLIST;
    case Kind::TextInput:
    case Kind::RichText: return ROLE_SYSTEM_TEXT;
    case Kind::FolderTree: return ROLE_SYSTEM_OUTLINE;
    case Kind::FileList:
    case Kind::TaskList: return ROLE_SYSTEM_LIST;
    case Kind::OptionButton: return ROLE_SYSTEM_RADIOBUTTON;
    case Kind::PushButton: return ROLE_SYSTEM_PUSHBUTTON;
    case Kind::Surface: return ROLE_SYSTEM_PROGRESSBAR;
    case Kind::Container: return ROLE_SYSTEM_GROUPING;
    case Kind::Notice: return ROLE_SYSTEM_ALERT;
    default: return 0;
    }
}

// Only these kinds expose their items as simple children.
bool HasItems(Kind kind) { return kind == Kind::TabPanel || kind == Kind::FileList || kind == Kind::TaskList; }

int ItemCount(const Control& control) {
    // Tab panels are counted through the tab control, and both list kinds through the list view.
    if (control.kind == Kind::TabPanel) return int(SendMessageW(control.hwnd, TCM_GETITEMCOUNT, 0, 0));
    return int(SendMessageW(control.hwnd, LVM_GETITEMCOUNT, 0, 0));
}

std::wstring ItemName(const Control& control, int item) {
    // A list item is named by the text of its column 0. A tab is named by its title, read into a
    // 256-character buffer, so longer titles are cut to 255 characters.
    if (control.kind != Kind::TabPanel) return ListItemText(control.hwnd, item, 0);
    wchar_t text[256] = L"";
    TCITEMW tab{};
    tab.mask = TCIF_TEXT;
    tab.pszText = text;
    tab.cchTextMax = 255;
    SendMessageW(control.hwnd, TCM_GETITEMW, WPARAM(item), reinterpret_cast<LPARAM>(&tab));
    return text;
}

bool ItemChecked(const Control& control, int item) {
    // checks holds one flag per row. A row outside it counts as unchecked.
    return item >= 0 && std::size_t(item) < control.checks.size() && control.checks[std::size_t(item)] != 0;
}

// The object handed to assistive tools for one window. It wraps the platform's standard object and
// answers child count, name, value, description, role, state and default action where the control
// knows more. Every other call goes to the standard object. It keeps the control's number, not a
// pointer, and looks the control up on each call.
class Accessible final : public IAccessible {
public:
    // Takes over one reference to standard, which the destructor releases. standard may be null;
    // calls it would have answered then return E_NOTIMPL.
    Accessible(int number, IAccessible* standard) : number_(number), standard_(standard) {}
    ~Accessible() {
        if (standard_) standard_->Release();
    }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        // One pointer serves all three interfaces, because IAccessible derives from IDispatch,
        // which derives from IUnknown.
        if (id == IID_IUnknown || id == IID_IDispatch || id == __uuidof(IAccessible)) {
            *out = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Interlocked, so references taken and dropped on different threads are counted correctly.
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&references_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG left = InterlockedDecrement(&references_);
        // The object deletes itself when the last reference goes.
        if (left == 0) delete this;
        return ULONG(left);
    }

    // IDispatch: the platform's object serves it.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        return standard_ ? standard_->GetTypeInfoCount(count) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override {
        return standard_ ? standard_->GetTypeInfo(index, locale, info) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID id, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) override {
        return standard_ ? standard_->GetIDsOfNames(id, names, count, locale, ids) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID id, LCID locale, WORD flags, DISPPARAMS* parameters,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argument) override {
        return standard_ ? standard_->Invoke(member, id, locale, flags, parameters, result, exception, argument)
                         : E_NOTIMPL;
    }

    // IAccessible
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
        return standard_ ? standard_->get_accParent(parent) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override {
        // For item kinds, the count comes from the control itself, so it matches the range that
        // Item accepts.
        const Control* control = Mine();
        if (control && HasItems(control->kind)) {
            *count = ItemCount(*control);
            return S_OK;
        }
        return standard_ ? standard_->get_accChildCount(count) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override {
        const Control* control = Mine();
        // S_FALSE with a null object tells the client that the child has no object of its own and
        // is reached through this one by its number.
        if (control && HasItems(control->kind) && ChildIndex(child) >= 0) {
            *object = nullptr;  // items are simple children, known by their number
            return S_FALSE;
        }
        return standard_ ? standard_->get_accChild(child, object) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        // For the main window the platform's answer (its title) comes first, and the window text
        // is the fallback.
        if (number_ == MainWindowNumber && IsSelf(child)) {
            if (Standard(&IAccessible::get_accName, child, name)) return S_OK;
            return GiveText(WindowTextOf(MainWindow), name);
        }
        const Control* control = Mine();
        // A name set by SetAccessibleName overrides the platform's name for the control itself.
        if (control && IsSelf(child) && !control->accessibleName.empty())
            return GiveText(control->accessibleName, name);
        // Item returns -1 when there is no control, so control is not null inside this branch.
        if (Item(child) >= 0) {
            if (Standard(&IAccessible::get_accName, child, name)) return S_OK;
            return GiveText(ItemName(*control, Item(child)), name);
        }
        return standard_ ? standard_->get_accName(child, name) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
        const Control* control = Mine();
        // A surface is read as a percentage. With value 42 this gives "42%" when SurfaceWords is
        // empty, and "42%, " followed by the words otherwise.
        if (control && IsSelf(child) && control->kind == Kind::Surface && control->surface) {
            const std::wstring words = SurfaceWords(*const_cast<Control*>(control));
            // A compare-exchange of 0 with 0 reads the value atomically without changing it,
            // matching the InterlockedExchange in AnnounceSurfaceValue.
            return GiveText(std::to_wstring(InterlockedCompareExchange(&control->surface->value, 0, 0)) + L"%" +
                                (words.empty() ? std::wstring() : L", " + words),
                            value);
        }
        // For a text input the platform's value comes first, and the window text is the fallback.
        if (control && IsSelf(child) && control->kind == Kind::TextInput) {
            if (Standard(&IAccessible::get_accValue, child, value)) return S_OK;
            return GiveText(WindowTextOf(control->hwnd), value);
        }
        return standard_ ? standard_->get_accValue(child, value) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
        const Control* control = Mine();
        if (control && IsSelf(child) && !control->accessibleDescription.empty())
            return GiveText(control->accessibleDescription, description);
        // A task list row's mark (matches, does not match, ...), which the
        // list view draws itself and so cannot tell.
        const int item = Item(child);
        // An item of 0 or more means the control exists and has items.
        if (item >= 0 && control->kind == Kind::TaskList) {
            const std::wstring mark = RowMarkName(control->hwnd, item);
            if (!mark.empty()) {
                BSTR standard = nullptr;
                std::wstring text = mark;
                if (Standard(&IAccessible::get_accDescription, child, &standard) && standard) {
                    // The platform's description comes first, then the mark, joined by "; ".
                    text = std::wstring(standard, SysStringLen(standard)) + L"; " + mark;
                }
                // Freed in both cases; its text has already been copied into text.
                if (standard) SysFreeString(standard);
                return GiveText(text, description);
            }
        }
        return standard_ ? standard_->get_accDescription(child, description) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        if (number_ == MainWindowNumber && IsSelf(child)) {
            if (Standard(&IAccessible::get_accRole, child, role)) return S_OK;
            return GiveNumber(role, ROLE_SYSTEM_WINDOW);
        }
        const Control* control = Mine();
        // A role derived from the control's kind overrides the platform's role for the control
        // itself.
        if (control && IsSelf(child) && RoleOfKind(control->kind) != 0)
            return GiveNumber(role, RoleOfKind(control->kind));
        if (Item(child) >= 0) {
            if (Standard(&IAccessible::get_accRole, child, role)) return S_OK;
            // Tabs of a tab panel are page tabs, and rows of either list are list items.
            return GiveNumber(role, control->kind == Kind::TabPanel ? ROLE_SYSTEM_PAGETAB : ROLE_SYSTEM_LISTITEM);
        }
        return standard_ ? standard_->get_accRole(child, role) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        const Control* control = Mine();
        const int item = Item(child);
        if (item >= 0) {
            if (Standard(&IAccessible::get_accState, child, state)) return S_OK;
            const bool checked = control->kind == Kind::TaskList && ItemChecked(*control, item);
            // Fallback state for an item: always selectable, and also checked when it is a
            // task-list row whose flag is set.
            return GiveNumber(state, STATE_SYSTEM_SELECTABLE | (checked ? STATE_SYSTEM_CHECKED : 0));
        }
        if (control && IsSelf(child) && control->kind == Kind::RichText && standard_) {
            // A digest field is read, not typed in.
            HRESULT result = standard_->get_accState(child, state);
            // READONLY is added to the platform's state. A state that is not a number is passed on
            // unchanged.
            if (SUCCEEDED(result) && state->vt == VT_I4) state->lVal |= STATE_SYSTEM_READONLY;
            return result;
        }
        if (control && IsSelf(child) && control->kind == Kind::Notice && standard_) {
            // A notice is read, never given the focus.
            HRESULT result = standard_->get_accState(child, state);
            if (SUCCEEDED(result) && state->vt == VT_I4) {
                // Both focus bits are cleared, whatever the platform reported.
                state->lVal &= ~(STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_FOCUSED);
                state->lVal |= STATE_SYSTEM_READONLY;
            }
            return result;
        }
        return standard_ ? standard_->get_accState(child, state) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
        return standard_ ? standard_->get_accHelp(child, help) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override {
        return standard_ ? standard_->get_accHelpTopic(file, child, topic) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
        return standard_ ? standard_->get_accKeyboardShortcut(child, shortcut) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override {
        return standard_ ? standard_->get_accFocus(child) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override {
        return standard_ ? standard_->get_accSelection(children) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
        const Control* control = Mine();
        const int item = Item(child);
        // A task-list row offers the opposite of its current check state. The driver reads that
        // action back as the row being checkable.
        if (item >= 0 && control->kind == Kind::TaskList) {
            if (Standard(&IAccessible::get_accDefaultAction, child, action)) return S_OK;
            // Used only when the platform's object gives no default action for the row.
            return GiveText(ItemChecked(*control, item) ? L"Uncheck" : L"Check", action);
        }
        return standard_ ? standard_->get_accDefaultAction(child, action) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
        return standard_ ? standard_->accSelect(flags, child) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height, VARIANT child) override {
        return standard_ ? standard_->accLocation(left, top, width, height, child) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
        return standard_ ? standard_->accNavigate(direction, start, end) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long left, long top, VARIANT* child) override {
        return standard_ ? standard_->accHitTest(left, top, child) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        return standard_ ? standard_->accDoDefaultAction(child) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override {
        return standard_ ? standard_->put_accName(child, name) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
        // The platform's object is tried first; the fallback below runs only when it fails.
        HRESULT result = standard_ ? standard_->put_accValue(child, value) : E_NOTIMPL;
        const Control* control = Mine();
        if (FAILED(result) && control && IsSelf(child) && control->kind == Kind::TextInput) {
            // As the platform's own object for an edit field does: the new
            // text arrives as WM_SETTEXT, and the field reports the change.
            SendMessageW(control->hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(value ? value : L""));
            // Success is reported once the text has been sent.
            result = S_OK;
        }
        return result;
    }

private:
    // Looked up on every call, so a control that has gone yields null and the calls fall through
    // to the platform's object.
    const Control* Mine() const { return FindControl(number_); }

    // The item a child number names in a tab panel or list, or -1.
    int Item(const VARIANT& child) const {
        const Control* control = Mine();
        if (!control || !HasItems(control->kind)) return -1;
        const int item = ChildIndex(child);
        // Only in-range item numbers count; e.g. child 5 of a list with 4 rows gives -1.
        return item >= 0 && item < ItemCount(*control) ? item : -1;
    }

    // Asks the platform's object; true when it gave an answer.
    template <typename Out>
    bool Standard(HRESULT (STDMETHODCALLTYPE IAccessible::*ask)(VARIANT, Out*), VARIANT child, Out* out) const {
        // Only S_OK counts. S_FALSE or an error leads the caller to its own answer.
        return standard_ && (standard_->*ask)(child, out) == S_OK;
    }

    // Starts at 1 for the creator's reference, which AccessibleControlProc releases once the
    // client has its own.
    LONG references_ = 1;
    int number_;
    IAccessible* standard_;
};

LRESULT CALLBACK AccessibleControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                       DWORD_PTR number) {
    // The main window answers OBJID_WINDOW requests and controls answer OBJID_CLIENT. Any other
    // request goes on to the default procedure.
    const LONG wanted = int(number) == MainWindowNumber ? OBJID_WINDOW : OBJID_CLIENT;
    if (message == WM_GETOBJECT && static_cast<LONG>(lParam) == wanted) {
        IAccessible* standard = nullptr;
        // If the standard object cannot be made, ours still serves, with only its own answers.
        if (FAILED(CreateStdAccessibleObject(hwnd, wanted, __uuidof(IAccessible),
                                             reinterpret_cast<void**>(&standard))))
            standard = nullptr;
        auto* object = new Accessible(int(number), standard);
        // LresultFromObject takes its own reference for the client, so releasing the creator's
        // reference right after leaves the object alive only as long as the client holds it.
        LRESULT result = LresultFromObject(__uuidof(IAccessible), wParam, static_cast<IAccessible*>(object));
        object->Release();
        return result;
    }
    // The subclass is removed at WM_NCDESTROY, the last message a window receives, so it does not
    // outlive the window.
    if (message == WM_NCDESTROY) RemoveWindowSubclass(hwnd, AccessibleControlProc, SubclassId);
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

}  // namespace

void ServeAccessibility(int number, Control& control) {
    // The subclass data carries the control's number, which AccessibleControlProc passes to each
    // object it creates. A control with no window is not served.
    if (control.hwnd) SetWindowSubclass(control.hwnd, AccessibleControlProc, SubclassId, DWORD_PTR(number));
}

void ServeWindowAccessibility(HWND window) {
    // The main window is served under MainWindowNumber, so it answers for its frame object.
    SetWindowSubclass(window, AccessibleControlProc, SubclassId, DWORD_PTR(MainWindowNumber));
}

void AnnounceSurfaceValue(Control& control, LONG percent) {
    if (!control.surface) return;
    // The exchange returns the previous value, so the event is raised only when the percentage
    // changes: setting 42 twice raises it once.
    if (InterlockedExchange(&control.surface->value, percent) != percent)
        NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, control.hwnd, OBJID_CLIENT, CHILDID_SELF);
}

}  // namespace tk::win32

namespace tk {

using namespace tk::win32;

void SetAccessibleName(int control, const std::string& name, const std::string& description) {
    // The lookup and the change are made inside OnUi. An unknown control number changes nothing.
    OnUi([&] {
        Control* target = FindControl(control);
        if (!target) return;
        target->accessibleName = Wide(name);
        target->accessibleDescription = Wide(description);
        // Tells listening tools that the name has changed, so they read it again.
        NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, target->hwnd, OBJID_CLIENT, CHILDID_SELF);
    });
}

}  // namespace tk
