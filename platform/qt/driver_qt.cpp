// Acting as the user and looking at the window, for the scenario tests: each
// action goes through the widget's own API that a user's action takes, so it
// raises the same signals.
#include <QAbstractButton>
#include <cmath>
#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QFontInfo>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QAbstractScrollArea>
#include <QTabWidget>

#include "platform/qt/qt_backend.h"
#include "platform/qt/text_input_qt.h"
#include "platform/toolkit_driver.h"

namespace tk::drive {

using namespace tk::qt;

// Requests are served both before and after Qt's events are processed. Requests that those events
// queue are therefore served before an event is taken. Processing is skipped when no application
// exists.
bool PollEvent(Event& event) {
    ServeRequests();
    if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents(QEventLoop::AllEvents);
    ServeRequests();
    return TakeEvent(event);
}

// Applies only to TextInput controls. Any other kind of control is ignored.
void TypeText(int control, const std::string& text) {
    Control* c = FindControl(control, ControlKind::TextInput);
    if (c == nullptr) return;
    auto* input = static_cast<TextInputWidget*>(c->widget);
    const QString typed = FromUtf8(text);
    // One key at a time; a character outside the basic plane is one key too.
    for (qsizetype at = 0; at < typed.size();) {
        // A high surrogate with a unit after it is sent as a pair; a lone one at the end goes
        // alone. For example, "a" followed by an emoji makes two calls: "a", then the emoji's two
        // units.
        const qsizetype length = typed[at].isHighSurrogate() && at + 1 < typed.size() ? 2 : 1;
        input->type(typed.mid(at, length));
        at += length;
    }
}

// selectAll() first makes insert() replace the whole contents rather than add at the cursor.
void ReplaceText(int control, const std::string& text) {
    Control* c = FindControl(control, ControlKind::TextInput);
    if (c == nullptr) return;
    auto* input = static_cast<TextInputWidget*>(c->widget);
    input->selectAll();
    input->insert(FromUtf8(text));
}

// Only push and option buttons respond. click() emits the same pressed, released and clicked
// signals as a mouse click, and toggles a checkable button.
void ClickButton(int control) {
    Control* c = FindControl(control);
    if (c != nullptr && (c->kind == ControlKind::PushButton || c->kind == ControlKind::OptionButton))
        static_cast<QAbstractButton*>(c->widget)->click();
}

// Unlike ClickButton, this accepts option buttons only.
void CheckOption(int control) {
    if (Control* c = FindControl(control, ControlKind::OptionButton))
        static_cast<QAbstractButton*>(c->widget)->click();
}

// close() sends a close event, so the window's own close handling still decides whether it closes.
void RequestClose() {
    if (QWidget* window = MainWindow()) window->close();
}

std::string ReadClipboardText() { return GetClipboardText(); }

// Returns -1 for an unknown panel. QTabWidget also reports -1 when it has no pages.
int SelectedTab(int panel) {
    Control* c = FindControl(panel, ControlKind::TabPanel);
    return c == nullptr ? -1 : static_cast<QTabWidget*>(c->widget)->currentIndex();
}

// When the application reports no focus, for example while the window is inactive, the main
// window's remembered focus widget is used. Returns -1 when there is none.
int FocusedControl() {
    QWidget* focused = QApplication::focusWidget();
    if (focused == nullptr && MainWindow() != nullptr) focused = MainWindow()->focusWidget();
    return focused == nullptr ? -1 : ControlOfWidget(focused);
}

// The geometry is relative to the control's parent widget, not the screen.
Geometry ControlGeometry(int control) {
    Control* c = FindControl(control);
    if (c == nullptr) return Geometry{0, 0, 0, 0};
    const QRect area = c->widget->geometry();
    return Geometry{area.x(), area.y(), area.width(), area.height()};
}

// geometry() leaves out the frame; WindowFrameGeometry includes it.
Geometry WindowClientGeometry() {
    QWidget* window = MainWindow();
    if (window == nullptr) return Geometry{0, 0, 0, 0};
    const QRect area = window->geometry();
    return Geometry{area.x(), area.y(), area.width(), area.height()};
}

std::string WindowTitle() {
    QWidget* window = MainWindow();
    return window == nullptr ? std::string() : ToUtf8(window->windowTitle());
}

// A window also counts as resizable when it offers a maximize or minimize button, even with a
// fixed size.
bool IsWindowResizable() {
    QWidget* window = MainWindow();
    if (window == nullptr) return false;
    const Qt::WindowFlags flags = window->windowFlags();
    return window->minimumSize() != window->maximumSize() || (flags & Qt::WindowMaximizeButtonHint) ||
           (flags & Qt::WindowMinimizeButtonHint);
}

// QFontInfo gives the family actually matched, not the one that was asked for.
std::string ControlFontFace(int control) {
    Control* c = FindControl(control);
    return c == nullptr ? std::string() : ToUtf8(QFontInfo(c->widget->font()).family());
}

// pixelSize() is -1 for a font set in points. In that case the pixel size QFontInfo resolves is
// used.
FontLook ControlFontLook(int control) {
    Control* c = FindControl(control);
    if (c == nullptr) return FontLook{0, false};
    const QFont font = c->widget->font();
    return FontLook{font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize(), QFontInfo(font).bold()};
}

// Falls back to 96 when there is no primary screen. Otherwise the logical DPI is rounded to the
// nearest whole number.
int ScreenDpiY() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen == nullptr ? 96 : int(std::lround(screen->logicalDotsPerInchY()));
}

// isVisibleTo(area) tells whether the bar would show whenever the area does. It therefore answers
// even while the window is hidden. Controls that are not scroll areas give false.
bool IsScrollBarShown(int control, ScrollBar bar) {
    Control* c = FindControl(control);
    auto* area = c == nullptr ? nullptr : qobject_cast<QAbstractScrollArea*>(c->widget);
    if (area == nullptr) return false;
    QScrollBar* scrollBar = bar == ScrollBar::Vertical ? area->verticalScrollBar() : area->horizontalScrollBar();
    return scrollBar->isVisibleTo(area);
}

// Both values stay -1 until the graphics shutdown or the toolkit stop records a count.
int ThreadsAliveAtGraphicsShutdown() { return LiveThreadsAtGdiplusShutdown; }
int ThreadsAliveAtToolkitStop() { return LiveThreadsAtToolkitStop; }

// grab() renders the widget into a pixmap. The result is false when there is no window or the PNG
// cannot be saved.
bool SaveWindowScreenshot(const std::string& pngPath) {
    ShowAllHeldRepaints();  // as the screen shows it at the end of this frame
    QWidget* window = MainWindow();
    return window != nullptr && window->grab().save(FromUtf8(pngPath), "PNG");
}

bool SaveControlImage(int control, const std::string& pngPath) {
    ShowAllHeldRepaints();
    Control* c = FindControl(control);
    return c != nullptr && c->widget->grab().save(FromUtf8(pngPath), "PNG");
}

}  // namespace tk::drive
