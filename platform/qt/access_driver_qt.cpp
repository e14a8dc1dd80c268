// The driver's keyboard and what assistive tools see, over Qt: keys go to
// the focused widget as key events, and the controls are read through
// QAccessible, the interface Qt's AT-SPI bridge serves screen readers from.
#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>

#include "platform/qt/qt_backend.h"
#include "platform/toolkit_driver.h"

namespace tk::drive {

using namespace tk::qt;

namespace {

// Maps a Qt role to the word the tests compare against. List and Table both read as "list". Any
// unmapped role becomes "other " followed by its integer value, so a result still shows which role
// it was.
std::string RoleWord(QAccessible::Role role) {
    switch (role) {
    case QAccessible::Window: return "frame";
    case QAccessible::StaticText: return "label";
    case QAccessible::Graphic: return "graphic";
    case QAccessible::EditableText: return "text";
    case QAccessible::PageTab: return "page tab";
    case QAccessible::PageTabList: return "page tab list";
    case QAccessible::Tree: return "tree";
    case QAccessible::List:
    case QAccessible::Table: return "list";
    case QAccessible::Row: return "row";
    case QAccessible::Cell: return "cell";
    case QAccessible::PushButton: return "push button";
    case QAccessible::RadioButton: return "option button";
    case QAccessible::CheckBox: return "check box";
    case QAccessible::ProgressBar: return "progress bar";
    case QAccessible::Pane: return "pane";
    case QAccessible::Client: return "client";
    case QAccessible::AlertMessage: return "alert";
    default: return "other " + std::to_string(int(role));
    }
}

// A null or invalid interface returns default facts with served left false. This lets callers tell
// "nothing is served" apart from an object whose texts are empty. Of the state, only the
// focusable, checkable and checked flags are copied.
AccessibleFacts FactsOf(QAccessibleInterface* object) {
    AccessibleFacts facts;
    if (object == nullptr || !object->isValid()) return facts;
    facts.served = true;
    facts.name = ToUtf8(object->text(QAccessible::Name));
    facts.description = ToUtf8(object->text(QAccessible::Description));
    facts.role = RoleWord(object->role());
    facts.value = ToUtf8(object->text(QAccessible::Value));
    const QAccessible::State state = object->state();
    facts.focusable = state.focusable;
    facts.checkable = state.checkable;
    facts.checked = state.checked;
    return facts;
}

// The value -1 stands for the main window, not a control. An id that FindControl does not know
// gives null.
QWidget* WidgetOf(int control) {
    if (control == -1) return MainWindow();
    Control* c = FindControl(control);
    return c == nullptr ? nullptr : c->widget;
}

// Every Key enumerator has a case, so the 0 below is reached only for a value outside the
// enumeration.
int QtKey(Key key) {
    switch (key) {
    case Key::Tab: return Qt::Key_Tab;
    case Key::Space: return Qt::Key_Space;
    case Key::Enter: return Qt::Key_Return;
    case Key::PageUp: return Qt::Key_PageUp;
    case Key::PageDown: return Qt::Key_PageDown;
    case Key::Left: return Qt::Key_Left;
    case Key::Right: return Qt::Key_Right;
    case Key::Up: return Qt::Key_Up;
    case Key::Down: return Qt::Key_Down;
    case Key::Home: return Qt::Key_Home;
    case Key::End: return Qt::Key_End;
    case Key::Delete: return Qt::Key_Delete;
    case Key::F5: return Qt::Key_F5;
    }
    return 0;
}

}  // namespace

// The key goes to the focused widget, or to the main window when nothing has focus. Without
// either, nothing is sent. Shift and Control are the only modifiers passed on.
void PressKey(Key key, KeyModifiers modifiers) {
    QWidget* target = QApplication::focusWidget();
    if (target == nullptr) target = MainWindow();
    if (target == nullptr) return;
    Qt::KeyboardModifiers held;
    if (modifiers.shift) held |= Qt::ShiftModifier;
    if (modifiers.control) held |= Qt::ControlModifier;
    int code = QtKey(key);
    if (key == Key::Tab && modifiers.shift) code = Qt::Key_Backtab;  // as the keyboard reports it
    // Space and Enter carry text because some widgets act on text() rather than key(). Enter sends
    // "\r" to match Key_Return. Every other key sends empty text.
    const QString text = key == Key::Space ? QStringLiteral(" ") : key == Key::Enter ? QStringLiteral("\r") : QString();
    QKeyEvent press(QEvent::KeyPress, code, held, text);
    QApplication::sendEvent(target, &press);
    // The release goes to whoever has the focus now, as a real key's does.
    QWidget* now = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : target;
    // The release repeats the press's code, modifiers and text, so a widget that pairs them sees
    // one key.
    QKeyEvent release(QEvent::KeyRelease, code, held, text);
    QApplication::sendEvent(now, &release);
}

// A control of -1 reads the main window itself. An unknown control gives empty facts, with served
// false.
AccessibleFacts ReadAccessible(int control) {
    QWidget* widget = WidgetOf(control);
    return widget == nullptr ? AccessibleFacts{} : FactsOf(QAccessible::queryAccessibleInterface(widget));
}

// The facts come from the tab bar's accessible children, one per tab. An index outside 0 to
// childCount()-1 gives empty facts. The panel must be a TabPanel, since its widget is cast to
// QTabWidget.
AccessibleFacts ReadAccessibleTab(int panel, int index) {
    Control* c = FindControl(panel, ControlKind::TabPanel);
    if (c == nullptr) return {};
    QTabBar* bar = static_cast<QTabWidget*>(c->widget)->tabBar();
    QAccessibleInterface* tabs = QAccessible::queryAccessibleInterface(bar);
    if (tabs == nullptr || index < 0 || index >= tabs->childCount()) return {};
    return FactsOf(tabs->child(index));
}

// Reads column 0 of row `item` through the view's table interface. A widget without that
// interface, or a row out of range, gives empty facts.
AccessibleFacts ReadAccessibleListRow(int control, int item) {
    Control* c = FindControl(control);
    if (c == nullptr) return {};
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(c->widget);
    QAccessibleTableInterface* table = list == nullptr ? nullptr : list->tableInterface();
    if (table == nullptr || item < 0 || item >= table->rowCount()) return {};
    return FactsOf(table->cellAt(item, 0));
}

// Both the editable and the plain text interfaces are needed. The character count from the plain
// interface sets the end of the range, so the whole text is replaced in one call. Returns false
// when either interface is missing or the control is unknown.
bool SetTextAsAssistiveTool(int control, const std::string& text) {
    QWidget* widget = WidgetOf(control);
    QAccessibleInterface* object = widget == nullptr ? nullptr : QAccessible::queryAccessibleInterface(widget);
    QAccessibleEditableTextInterface* editable = object == nullptr ? nullptr : object->editableTextInterface();
    QAccessibleTextInterface* shown = object == nullptr ? nullptr : object->textInterface();
    if (editable == nullptr || shown == nullptr) return false;
    // As the AT-SPI bridge sets a text's contents.
    editable->replaceText(0, shown->characterCount(), FromUtf8(text));
    return true;
}

// frameGeometry() includes the window manager's frame, unlike WindowClientGeometry's geometry().
// With no window the result is all zeros.
Geometry WindowFrameGeometry() {
    QWidget* window = MainWindow();
    if (window == nullptr) return Geometry{0, 0, 0, 0};
    const QRect frame = window->frameGeometry();
    return Geometry{frame.x(), frame.y(), frame.width(), frame.height()};
}

// Only the primary screen is read. availableGeometry() leaves out the space the desktop reserves
// for its panels.
Geometry ScreenWorkArea() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return Geometry{0, 0, 0, 0};
    const QRect area = screen->availableGeometry();
    return Geometry{area.x(), area.y(), area.width(), area.height()};
}

}  // namespace tk::drive
