// The Qt 6 backend of the toolkit: start and end, the window, fonts and
// images, the controls, their texts and states, events, and the requests by
// which other threads reach the user-interface thread.
#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFont>
#include <QFontDatabase>
#include <QFrame>
#include <QKeyEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "platform/qt/qt_backend.h"
#include "platform/qt/task_rows_qt.h"
#include "platform/qt/text_input_qt.h"

namespace tk::qt {
namespace {

// The window: a close request becomes an event of the program, and the
// window stays until the program ends.
class MainWindowWidget : public QWidget {
public:
    // Centres the window with its frame on the work area of the primary
    // screen. The frame is known once the window is shown, and a window
    // manager may add it only when it maps the window: it is centred again
    // then, unless the user has moved it in between.
    void Centre() {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (screen == nullptr) return;
        const QRect area = screen->availableGeometry();
        const QSize outer = frameGeometry().size();
        move(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
        centredFrame_ = outer;
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        QueueEvent(EventKind::CloseRequest, -1);
    }
    bool event(QEvent* event) override {
        if ((event->type() == QEvent::Expose || event->type() == QEvent::Move) && !placedByUser_) {
            if (frameGeometry().size() != centredFrame_) Centre();
            if (event->type() == QEvent::Expose && isVisible()) placedByUser_ = true;
        }
        return QWidget::event(event);
    }

private:
    QSize centredFrame_;
    bool placedByUser_ = false;
};

// The main window as assistive tools see it: a frame with the window's title.
class MainWindowAccessible : public QAccessibleWidget {
public:
    explicit MainWindowAccessible(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return widget()->windowTitle();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* MainWindowAccessibleFactory(const QString&, QObject* object) {
    if (auto* window = dynamic_cast<MainWindowWidget*>(object)) return new MainWindowAccessible(window);
    return nullptr;
}

// A push button pressed by Enter as well as by Space, as the Windows
// program's buttons are.
class PushButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

struct Request {
    const std::function<void()>* work = nullptr;
    // The asking thread's stop mark, or none; kept alive by a request that
    // outlives its thread (one nobody waits for).
    std::shared_ptr<const std::atomic<bool>> stopMark;
    bool done = false;
    bool refused = false;  // not carried out: the asking thread was stopped
    // A request nobody waits for owns its work and is deleted once done.
    bool detached = false;
    std::function<void()> owned;
};

struct ToolkitState {
    QApplication* application = nullptr;
    MainWindowWidget* window = nullptr;
    QWidget* parent = nullptr;  // where new controls go
    std::map<int, Control> controls;
    std::map<int, QFont> fonts;
    int nextFont = 1;
    std::map<int, QImage> images;
    std::deque<Event> events;
    QButtonGroup* optionGroup = nullptr;  // the group the next option button joins
    QLabel* lastLabel = nullptr;          // the label created just before the next control
    std::thread::id uiThread;
};

ToolkitState state;

// Ctrl+Tab and Ctrl+Page Down show the next tab, Ctrl+Shift+Tab and
// Ctrl+Page Up the one before, wherever the focus is in the window, before
// a list or tree takes the key for itself. The page's first control then has
// the focus.
class TabKeys : public QObject {
protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        // The receiver first: what other threads post goes to plain objects,
        // and those events are not ours to look at here.
        if (!receiver->isWidgetType() || event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers held = key->modifiers() & ~Qt::KeypadModifier;
        if (!(held & Qt::ControlModifier) || (held & (Qt::AltModifier | Qt::MetaModifier))) return false;
        int step = 0;
        switch (key->key()) {
        case Qt::Key_Tab: step = (held & Qt::ShiftModifier) ? -1 : 1; break;
        case Qt::Key_Backtab: step = -1; break;
        case Qt::Key_PageDown: step = held == Qt::ControlModifier ? 1 : 0; break;
        case Qt::Key_PageUp: step = held == Qt::ControlModifier ? -1 : 0; break;
        default: break;
        }
        if (step == 0) return false;
        auto* widget = static_cast<QWidget*>(receiver);
        if (widget->window() != state.window) return false;
        QTabWidget* tabs = nullptr;
        for (QWidget* at = widget; at != nullptr && tabs == nullptr; at = at->parentWidget())
            tabs = qobject_cast<QTabWidget*>(at);
        for (auto entry = state.controls.begin(); tabs == nullptr && entry != state.controls.end(); ++entry)
            if (entry->second.kind == ControlKind::TabPanel) tabs = static_cast<QTabWidget*>(entry->second.widget);
        if (tabs == nullptr || tabs->count() < 2) return false;
        tabs->setCurrentIndex((tabs->currentIndex() + step + tabs->count()) % tabs->count());
        // The page's first control that Tab stops at, else the tab row.
        QWidget* page = tabs->currentWidget();
        QWidget* first = page;
        do {
            first = first->nextInFocusChain();
        } while (first != page && !(page->isAncestorOf(first) && (first->focusPolicy() & Qt::TabFocus) &&
                                    first->isVisibleTo(page) && first->isEnabled()));
        if (first != page) {
            first->setFocus(Qt::TabFocusReason);
        } else {
            tabs->tabBar()->setFocus(Qt::TabFocusReason);
        }
        return true;
    }
};

// The arrow keys in an option group: the next (Down, Right) or the one
// before (Up, Left) in the group's order, round, gets the focus and the check,
// as in every option group; not only the one that lies that way.
class OptionKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        int step = 0;
        switch (key->key()) {
        case Qt::Key_Down: case Qt::Key_Right: step = 1; break;
        case Qt::Key_Up: case Qt::Key_Left: step = -1; break;
        default: return false;
        }
        auto* option = static_cast<QAbstractButton*>(receiver);
        QButtonGroup* group = option->group();
        if (group == nullptr) return false;
        const QList<QAbstractButton*> options = group->buttons();
        const int count = int(options.size());
        const int at = int(options.indexOf(option));
        for (int moved = 1; moved < count; ++moved) {
            QAbstractButton* next = options[((at + step * moved) % count + count) % count];
            if (!next->isEnabled() || !next->isVisibleTo(option->window())) continue;
            next->setFocus(Qt::TabFocusReason);
            next->setChecked(true);
            break;
        }
        return true;
    }
};

// Requests of other threads, and the object whose posted events wake the
// user-interface thread's wait.
std::mutex requestLock;
std::condition_variable requestDone;
std::deque<Request*> pendingRequests;
QObject* waker = nullptr;  // guarded by requestLock
bool wakePosted = false;  // an event for the waker is on its way; guarded by requestLock
std::vector<QWidget*> pendingRepaints;  // guarded by requestLock
bool servingOtherThread = false;  // the user-interface thread's own

// Work that nobody waits for (writes sent without waiting, repaints) is
// taken at the user-interface thread's next frame while such work keeps
// coming, rather than each piece waking that thread: a worker that writes a
// row and draws the ring several times a second does not pay for a wake
// each time, and the window shows it all within a frame. A request that its
// thread waits for wakes the user-interface thread at once, and so does
// work that comes after the frames have stopped (they stop once a few go by
// with nothing to take).
constexpr int FrameMilliseconds = 16;
constexpr int IdleFramesBeforeStop = 8;
bool framesRunning = false;  // guarded by requestLock
QTimer* frameTimer = nullptr;  // the user-interface thread's own
int idleFrames = 0;  // the user-interface thread's own

// Wakes the user-interface thread unless a wake is already on its way (the
// requests that come meanwhile are served by the same one) or, for work
// nobody waits for, its next frame will take it. With requestLock.
void PostWake(bool waitedFor) {
    if (waker == nullptr || wakePosted) return;
    if (!waitedFor && framesRunning) return;
    wakePosted = true;
    QCoreApplication::postEvent(waker, new QEvent(QEvent::User));
}

// After the user-interface thread served other threads' work: the frames
// run on while it keeps coming.
void KeepFramesRunning() {
    idleFrames = 0;
    if (frameTimer == nullptr || frameTimer->isActive()) return;
    {
        std::lock_guard<std::mutex> hold(requestLock);
        framesRunning = true;
    }
    frameTimer->start();
}

// A frame: its tick returns the thread's event wait, and the loop around it
// serves what came. Frames with nothing to take stop the ticking; what came
// just before the stop is then woken for as before.
void FrameTick() {
    if (++idleFrames < IdleFramesBeforeStop) return;
    frameTimer->stop();
    std::lock_guard<std::mutex> hold(requestLock);
    framesRunning = false;
    if (!pendingRequests.empty() || !pendingRepaints.empty()) PostWake(true);
}

QString ControlText(const Control& c) {
    switch (c.kind) {
    case ControlKind::TextInput:
        return static_cast<TextInputWidget*>(c.widget)->text();
    case ControlKind::RichTextField:
        return static_cast<QTextEdit*>(c.widget)->toPlainText();
    case ControlKind::Label:
    case ControlKind::Notice:
        return static_cast<QLabel*>(c.widget)->text();
    case ControlKind::PushButton:
    case ControlKind::OptionButton:
        return static_cast<QAbstractButton*>(c.widget)->text();
    case ControlKind::FolderTree:
        return FromUtf8(FolderTreeText(static_cast<QTreeWidget*>(c.widget)));
    default:
        return QString();
    }
}

// Every control but an option button ends the run of option buttons that
// form one group.
void PlaceControl(int control, ControlKind kind, QWidget* widget, int x, int y, int width, int height) {
    widget->setGeometry(x, y, width, height);
    AddControl(control, kind, widget);
    if (kind != ControlKind::OptionButton) state.optionGroup = nullptr;
    widget->show();
}

// A control without a caption of its own is named by the label created just
// before it on the same parent, as the Windows program's controls are.
void NameAfterLabel(QWidget* widget) {
    QLabel* label = state.lastLabel;
    state.lastLabel = nullptr;
    if (label == nullptr || label->parentWidget() != widget->parentWidget()) return;
    label->setBuddy(widget);
    if (widget->accessibleName().isEmpty()) widget->setAccessibleName(label->text());
}

// When Qt cannot reach a display it ends the process with a trace; say
// plainly what is missing instead.
[[noreturn]] void NoDisplay() {
    std::fputs(
        "quorvil: there is no display to open the window on.\n"
        "Run it on a desktop session, or give it a virtual display: xvfb-run -a <program>\n"
        "(QT_QPA_PLATFORM=offscreen runs it without any display, invisibly).\n",
        stderr);
    std::fflush(stderr);
    std::_Exit(1);
}

void StartupMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) NoDisplay();
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

bool HasText(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// The fallback faces for the faces the program asks for, of the same kind.
void AddFaceFallbacks() {
    const QStringList mono{"Liberation Mono", "DejaVu Sans Mono", "Noto Mono", "FreeMono", "Monospace"};
    QFont::insertSubstitutions("Lucida Console", mono);
    QFont::insertSubstitutions("Courier New", QStringList{"Liberation Mono", "Cousine"} + mono);
    QFont::insertSubstitutions("Comic Sans MS",
                               {"Comic Neue", "Comic Relief", "Comic Shanns", "DejaVu Sans", "Sans Serif"});
    QFont::insertSubstitutions("Liberation Sans", {"Arimo", "Arial", "DejaVu Sans", "Sans Serif"});
}

// The controls' own font: a plain sans-serif face of 8 points, as narrow as
// the desktop font the control sizes were made for (a caption such as
// "SHA224" beside its option mark fits in 60 pixels).
void SetControlsFont() {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    double dpiY = 96.0;
    if (QScreen* screen = QGuiApplication::primaryScreen()) dpiY = screen->logicalDotsPerInchY();
    font.setPixelSize(std::max(1, int(std::lround(8 * dpiY / 72.0))));
    QApplication::setFont(font);
}

}  // namespace

// ---- shared within the backend ------------------------------------------------

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

std::string ToUtf8(const QString& text) { return text.toUtf8().toStdString(); }

Control* FindControl(int control) {
    auto found = state.controls.find(control);
    return found == state.controls.end() ? nullptr : &found->second;
}

Control* FindControl(int control, ControlKind kind) {
    Control* c = FindControl(control);
    return c != nullptr && c->kind == kind ? c : nullptr;
}

void AddControl(int control, ControlKind kind, QWidget* widget) {
    Control& c = state.controls[control];
    c.kind = kind;
    c.widget = widget;
    c.client = widget;
    switch (kind) {
    case ControlKind::TextInput:
    case ControlKind::RichTextField:
    case ControlKind::FolderTree:
    case ControlKind::FileList:
    case ControlKind::TaskList:
        NameAfterLabel(widget);
        break;
    case ControlKind::Label:
        state.lastLabel = static_cast<QLabel*>(widget);
        break;
    default:
        state.lastLabel = nullptr;
        break;
    }
}

QWidget* CurrentParent() { return state.parent; }

int ControlOfWidget(const QWidget* widget) {
    for (; widget != nullptr; widget = widget->parentWidget()) {
        for (const auto& [number, c] : state.controls)
            if (c.widget == widget) return number;
        if (widget == state.window) break;
    }
    return -1;
}

void QueueEvent(EventKind kind, int control) { state.events.push_back(Event{kind, control}); }

void QueueEvent(const Event& event) { state.events.push_back(event); }

bool TakeEvent(Event& event) {
    if (state.events.empty()) return false;
    event = state.events.front();
    state.events.pop_front();
    return true;
}

bool OnUiThread() {
    // Before the toolkit starts there is no other thread of ours.
    return state.uiThread == std::thread::id() || std::this_thread::get_id() == state.uiThread;
}

void WakeUiThread() {
    std::lock_guard<std::mutex> hold(requestLock);
    if (waker != nullptr) QCoreApplication::postEvent(waker, new QEvent(QEvent::User));
}

void RunOnUiThread(const std::function<void()>& work) {
    Request request;
    request.work = &work;
    request.stopMark = CurrentThreadStopMark();
    std::unique_lock<std::mutex> hold(requestLock);
    // StopThread sets the mark before it refuses what is waiting, so a
    // request is either refused here or found there.
    if (request.stopMark != nullptr && request.stopMark->load()) throw ThreadStopped{};
    if (waker == nullptr) return;  // the toolkit is gone: nobody would serve it
    pendingRequests.push_back(&request);
    PostWake(true);
    requestDone.wait(hold, [&] { return request.done; });
    if (request.refused) throw ThreadStopped{};
}

void RefuseRequests(const std::atomic<bool>* stopMark) {
    {
        std::lock_guard<std::mutex> hold(requestLock);
        for (auto waiting = pendingRequests.begin(); waiting != pendingRequests.end();) {
            if ((*waiting)->stopMark.get() != stopMark) {
                ++waiting;
                continue;
            }
            Request* refused = *waiting;
            waiting = pendingRequests.erase(waiting);
            if (refused->detached) {
                delete refused;
                continue;
            }
            refused->refused = true;
            refused->done = true;
        }
    }
    requestDone.notify_all();
}

void PostToUiThread(std::function<void()> work) {
    auto* request = new Request;
    request->detached = true;
    request->owned = std::move(work);
    request->work = &request->owned;
    request->stopMark = CurrentThreadStopMark();
    std::unique_lock<std::mutex> hold(requestLock);
    // As in RunOnUiThread: refused here, or found by RefuseRequests; a stopped
    // thread's writes reach no control, as its other requests.
    if (request->stopMark != nullptr && request->stopMark->load()) {
        hold.unlock();
        delete request;
        throw ThreadStopped{};
    }
    if (waker == nullptr) {  // the toolkit is gone: nobody would serve it
        delete request;
        return;
    }
    pendingRequests.push_back(request);
    PostWake(false);
}

bool ServingOtherThread() { return servingOtherThread; }

void RepaintSoon(QWidget* widget) {
    std::lock_guard<std::mutex> hold(requestLock);
    if (waker == nullptr) return;
    if (std::find(pendingRepaints.begin(), pendingRepaints.end(), widget) == pendingRepaints.end())
        pendingRepaints.push_back(widget);
    PostWake(false);
}

void ServeRequests() {
    std::vector<QWidget*> repaints;
    {
        std::lock_guard<std::mutex> hold(requestLock);
        wakePosted = false;  // what comes from here on posts a wake of its own
        repaints.swap(pendingRepaints);
    }
    for (QWidget* widget : repaints) widget->repaint();
    // Whether any work of another thread was done here: then the frames run.
    for (bool served = !repaints.empty();; served = true) {
        Request* request = nullptr;
        {
            std::unique_lock<std::mutex> hold(requestLock);
            if (pendingRequests.empty()) {
                hold.unlock();
                if (served) KeepFramesRunning();
                return;
            }
            request = pendingRequests.front();
            pendingRequests.pop_front();
        }
        servingOtherThread = true;
        try {
            if (request->stopMark != nullptr && request->stopMark->load())
                request->refused = true;  // its thread was stopped while it waited
            else
                (*request->work)();
        } catch (...) {
            // A request never throws into the thread that asked for it; the
            // thread is told nothing, as with any failed control operation.
        }
        servingOtherThread = false;
        if (request->detached) {
            delete request;
            continue;
        }
        {
            std::lock_guard<std::mutex> hold(requestLock);
            request->done = true;
        }
        requestDone.notify_all();
    }
}

// ---- option checks for other threads ---------------------------------------------

namespace {

std::mutex checkCopiesLock;
std::map<int, bool> checkCopies;

}  // namespace

void KeepCheckCopy(int control, QAbstractButton* option) {
    {
        std::lock_guard<std::mutex> hold(checkCopiesLock);
        checkCopies[control] = option->isChecked();
    }
    // Also when the group clears the option for another one.
    QObject::connect(option, &QAbstractButton::toggled, option, [control](bool checked) {
        std::lock_guard<std::mutex> hold(checkCopiesLock);
        checkCopies[control] = checked;
    });
    QObject::connect(option, &QObject::destroyed, [control] {
        std::lock_guard<std::mutex> hold(checkCopiesLock);
        checkCopies.erase(control);
    });
}

std::optional<bool> CopiedCheck(int control) {
    if (OnUiThread()) return std::nullopt;
    std::optional<bool> checked;
    {
        std::lock_guard<std::mutex> hold(checkCopiesLock);
        auto found = checkCopies.find(control);
        if (found == checkCopies.end()) return std::nullopt;
        checked = found->second;
    }
    std::shared_ptr<const std::atomic<bool>> stopped = CurrentThreadStopMark();
    if (stopped && stopped->load()) throw ThreadStopped{};
    return checked;
}

}  // namespace tk::qt

namespace tk {

using namespace tk::qt;

// ---- start and end ----------------------------------------------------------

void StartToolkit() {
    if (state.application != nullptr) return;
    const bool platformChosen = HasText("QT_QPA_PLATFORM");
    const bool displayGiven = HasText("DISPLAY") || HasText("WAYLAND_DISPLAY");
    if (!platformChosen && !displayGiven) NoDisplay();
    if (platformChosen && !displayGiven) {
        const QByteArray platform = QByteArray(std::getenv("QT_QPA_PLATFORM")).toLower();
        if (platform.startsWith("xcb") || platform.startsWith("wayland")) NoDisplay();
    }

    static int argc = 1;
    static char name[] = "quorvil";
    static char* argv[] = {name, nullptr};
    QtMessageHandler previous = qInstallMessageHandler(StartupMessages);
    state.application = new QApplication(argc, argv);
    // Wayland compositors match the window to its desktop entry (its icon and
    // name) by this id; X11 ones by the class "quorvil".
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.quorvil.Quorvil"));
    qInstallMessageHandler(previous);

    state.uiThread = std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> hold(requestLock);
        waker = new QObject;
    }
    frameTimer = new QTimer;
    frameTimer->setInterval(FrameMilliseconds);
    frameTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(frameTimer, &QTimer::timeout, frameTimer, [] { FrameTick(); });
    StartFolderReads();
    AddFaceFallbacks();
    SetControlsFont();
    static const bool factoryInstalled = (QAccessible::installFactory(MainWindowAccessibleFactory), true);
    (void)factoryInstalled;
    auto* tabKeys = new TabKeys;
    tabKeys->setParent(state.application);  // goes with it
    state.application->installEventFilter(tabKeys);
}

void StopToolkit() {
    if (state.application == nullptr) return;
    LiveThreadsAtToolkitStop = CountLiveThreads();
    ReleaseThreads();
    StopFolderReads();
    ServeRequests();
    {
        std::lock_guard<std::mutex> hold(requestLock);
        delete waker;
        waker = nullptr;
        framesRunning = false;
        pendingRepaints.clear();
        // A thread still running asks in vain from now on; none waits for ever.
        for (Request* request : pendingRequests) {
            if (request->detached) {
                delete request;
                continue;
            }
            request->refused = request->stopMark != nullptr;
            request->done = true;
        }
        pendingRequests.clear();
    }
    requestDone.notify_all();
    delete frameTimer;
    frameTimer = nullptr;
    idleFrames = 0;
    delete state.window;  // and every control with it
    state.window = nullptr;
    for (auto& [number, c] : state.controls) {
        ReleaseFileList(c);
        ReleaseSurface(c);
    }
    ReleaseFolderTree();
    state.controls.clear();
    state.parent = nullptr;
    state.optionGroup = nullptr;
    state.lastLabel = nullptr;
    state.fonts.clear();
    state.images.clear();
    state.events.clear();
    delete state.application;
    state.application = nullptr;
    state.uiThread = std::thread::id();
}

// ---- colours, fonts, images ----------------------------------------------------

int CreateFontFace(const std::string& face, int points, FontWeight weight) {
    return OnUi([&] {
        if (points <= 0 || state.application == nullptr) return 0;
        QFont font(FromUtf8(face));
        const QString lower = FromUtf8(face).toLower();
        if (lower.contains("console") || lower.contains("courier") || lower.contains("mono"))
            font.setStyleHint(QFont::TypeWriter);
        else if (lower.contains("comic"))
            font.setStyleHint(QFont::Cursive);
        double dpiY = 96.0;
        if (QScreen* screen = QGuiApplication::primaryScreen()) dpiY = screen->logicalDotsPerInchY();
        font.setPixelSize(std::max(1, int(std::lround(points * dpiY / 72.0))));
        font.setBold(weight == FontWeight::Bold);
        const int number = state.nextFont++;
        state.fonts[number] = font;
        return number;
    });
}

void StoreImage(int image, int width, int height, const unsigned char* rgba) {
    if (width <= 0 || height <= 0 || rgba == nullptr) return;
    QImage straight(rgba, width, height, width * 4, QImage::Format_RGBA8888);
    QImage stored = straight.convertToFormat(QImage::Format_ARGB32_Premultiplied);  // a deep copy
    OnUi([&] { state.images[image] = stored; });
}

// ---- the window ----------------------------------------------------------------

void OpenMainWindow(int clientWidth, int clientHeight, const std::string& title) {
    OnUi([&] {
        if (state.application == nullptr || state.window != nullptr) return;
        auto* window = new MainWindowWidget;
        window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
        window->setWindowTitle(FromUtf8(title));
        window->setFixedSize(clientWidth, clientHeight);
        window->Centre();
        state.window = window;
        state.parent = window;
        window->show();
        window->Centre();
        window->activateWindow();
    });
}

// ---- where new controls go -----------------------------------------------------

void UseWindowAsParent() {
    OnUi([] {
        state.parent = state.window;
        state.optionGroup = nullptr;
    });
}

void UseContainerAsParent(int container) {
    OnUi([&] {
        if (Control* c = FindControl(container, ControlKind::Container)) state.parent = c->client;
        state.optionGroup = nullptr;
    });
}

void AddTab(int panel, const std::string& caption) {
    OnUi([&] {
        Control* c = FindControl(panel, ControlKind::TabPanel);
        if (c == nullptr) return;
        auto* page = new QWidget;
        static_cast<QTabWidget*>(c->widget)->addTab(page, FromUtf8(caption));
        state.parent = page;
        state.optionGroup = nullptr;
    });
}

// ---- creating controls -----------------------------------------------------------

void CreateContainer(int control, int x, int y, int width, int height) {
    OnUi([&] {
        if (state.parent == nullptr) return;
        auto* frame = new QFrame(state.parent);
        frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        frame->setLineWidth(2);
        // Children sit in the area inside the border, as in a client area.
        auto* client = new QWidget(frame);
        client->setGeometry(2, 2, std::max(0, width - 4), std::max(0, height - 4));
        PlaceControl(control, ControlKind::Container, frame, x, y, width, height);
        state.controls[control].client = client;
    });
}

void CreateImageView(int control, int x, int y, int image) {
    OnUi([&] {
        if (state.parent == nullptr) return;
        auto* view = new QLabel(state.parent);
        QSize size(0, 0);
        auto found = state.images.find(image);
        if (found != state.images.end()) {
            view->setPixmap(QPixmap::fromImage(found->second));
            size = found->second.size();
        }
        PlaceControl(control, ControlKind::ImageView, view, x, y, size.width(), size.height());
    });
}

void CreateLabel(int control, int x, int y, int width, int height, const std::string& text, Align align) {
    OnUi([&] {
        if (state.parent == nullptr) return;
        auto* label = new QLabel(state.parent);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment((align == Align::Centre ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
        label->setText(FromUtf8(text));
        PlaceControl(control, ControlKind::Label, label, x, y, width, height);
    });
}

void CreateTabPanel(int control, int x, int y, int width, int height) {
    OnUi([&] {
        if (state.parent == nullptr) return;
        auto* panel = new QTabWidget(state.parent);
        panel->setFocusPolicy(Qt::TabFocus);
        PlaceControl(control, ControlKind::TabPanel, panel, x, y, width, height);
        panel->setFocus(Qt::OtherFocusReason);
    });
}

void CreateTextInput(int control, int x, int y, int width, int height) {
    OnUi([&] {
        if (state.parent == nullptr) return;
        // Centred while the text fits, framed, no limit of its own on the length.
        InstallTextInputAccessibility();
        auto* input = new TextInputWidget(state.parent);
        input->changed = [control](bool byUser) {
            if (byUser) QueueEvent(EventKind::TextChanged, control);
        };
        PlaceControl(control, ControlKind::TextInput, input, x, y, width, height);
    });
}

void CreateRichTextField(int control, int x, int y, int width, int height) {
    OnUi([&] {
        if (state.parent == nullptr) return;
        auto* field = static_cast<QTextEdit*>(NewRichTextField(state.parent));
        field->setReadOnly(true);
        field->setAcceptRichText(false);
        // No frame and no Tab stop; a click still selects text to copy.
        field->setFrameStyle(QFrame::NoFrame);
        field->setFocusPolicy(Qt::ClickFocus);
        field->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        field->setLineWrapMode(QTextEdit::NoWrap);  // a horizontal scroll bar: lines do not wrap
        field->document()->setDocumentMargin(1);
        field->document()->setDefaultTextOption(QTextOption(Qt::AlignHCenter));
        field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        PlaceControl(control, ControlKind::RichTextField, field, x, y, width, height);
    });
}

void CreateFolderTree(int control, int x, int y, int width, int height) {
    OnUi([&] {
        if (state.parent == nullptr) return;
        CreateFolderTreeWidget(control, x, y, width, height);
        state.optionGroup = nullptr;
    });
}

void CreateFileList(int control, int x, int y, int width, int height) {
    OnUi([&] {
        if (state.parent == nullptr) return;
        CreateFileListWidget(control, x, y, width, height);
        state.optionGroup = nullptr;
    });
}

void CreateOptionButton(int control, int x, int y, int width, int height, const std::string& text) {
    OnUi([&] {
        if (state.parent == nullptr) return;
        auto* option = new QRadioButton(FromUtf8(text), state.parent);
        option->setStyleSheet(QStringLiteral("QRadioButton { spacing: 3px; }"));  // the caption fits beside the mark
        if (state.optionGroup == nullptr) {
            state.optionGroup = new QButtonGroup(state.parent);
            state.optionGroup->setExclusive(true);
        }
        state.optionGroup->addButton(option);
        option->installEventFilter(new OptionKeys(option));
        PlaceControl(control, ControlKind::OptionButton, option, x, y, width, height);
        KeepCheckCopy(control, option);
    });
}

void CreatePushButton(int control, int x, int y, int width, int height, const std::string& text) {
    OnUi([&] {
        if (state.parent == nullptr) return;
        auto* button = new PushButton(FromUtf8(text), state.parent);
        button->setAutoDefault(false);
        QObject::connect(button, &QPushButton::clicked, button,
                         [control] { QueueEvent(EventKind::Click, control); });
        PlaceControl(control, ControlKind::PushButton, button, x, y, width, height);
    });
}

void CreateTaskList(int control, int x, int y, int width, int height) {
    OnUi([&] {
        if (state.parent == nullptr) return;
        CreateTaskListWidget(control, x, y, width, height);
        state.optionGroup = nullptr;
    });
}

void AddListColumn(int control, const std::string& title, int width) {
    OnUi([&] {
        Control* c = FindControl(control);
        if (c == nullptr || (c->kind != ControlKind::TaskList && c->kind != ControlKind::FileList)) return;
        if (c->kind == ControlKind::TaskList) {
            auto* list = static_cast<QTableView*>(c->widget);
            auto* rows = static_cast<TaskRowsModel*>(list->model());
            rows->AddColumn(FromUtf8(title));
            list->setColumnWidth(rows->Columns() - 1, width);
            return;
        }
        auto* list = static_cast<QTableWidget*>(c->widget);
        const int column = list->columnCount();
        list->insertColumn(column);
        list->setHorizontalHeaderItem(column, new QTableWidgetItem(FromUtf8(title)));
        list->setColumnWidth(column, width);
    });
}

void CreateDrawingSurface(int control, int x, int y, int width, int height) {
    OnUi([&] {
        if (state.parent == nullptr) return;
        CreateSurfaceWidget(control, x, y, width, height);
        state.optionGroup = nullptr;
    });
}

void SetControlFont(int control, int font) {
    OnUi([&] {
        Control* c = FindControl(control);
        auto found = state.fonts.find(font);
        if (c == nullptr || found == state.fonts.end()) return;
        c->widget->setFont(found->second);
        if (c->kind == ControlKind::RichTextField)
            static_cast<QTextEdit*>(c->widget)->document()->setDefaultFont(found->second);
    });
}

void SetControlColours(int control, Rgb text, Rgb background) {
    OnUi([&] {
        Control* c = FindControl(control);
        if (c == nullptr) return;
        QPalette palette = c->widget->palette();
        palette.setColor(QPalette::WindowText, QColor(text.red, text.green, text.blue));
        palette.setColor(QPalette::Text, QColor(text.red, text.green, text.blue));
        palette.setColor(QPalette::Window, QColor(background.red, background.green, background.blue));
        c->widget->setPalette(palette);
        c->widget->setAutoFillBackground(true);
    });
}

void SetControlBackground(int control, Rgb background) {
    OnUi([&] {
        Control* c = FindControl(control);
        if (c == nullptr) return;
        QPalette palette = c->widget->palette();
        palette.setColor(QPalette::Window, QColor(background.red, background.green, background.blue));
        c->widget->setPalette(palette);
        c->widget->setAutoFillBackground(true);
    });
}

void SetAccessibleName(int control, const std::string& name, const std::string& description) {
    OnUi([&] {
        Control* c = FindControl(control);
        if (c == nullptr) return;
        c->widget->setAccessibleName(FromUtf8(name));
        c->widget->setAccessibleDescription(FromUtf8(description));
    });
}

// ---- texts, states, focus, tabs ---------------------------------------------------

std::string GetControlText(int control) {
    return OnUi([&] {
        Control* c = FindControl(control);
        if (c != nullptr && c->kind == ControlKind::FolderTree)
            return FolderTreeText(static_cast<QTreeWidget*>(c->widget));  // bytes, as the folder is named
        return c == nullptr ? std::string() : ToUtf8(ControlText(*c));
    });
}

void SetControlText(int control, const std::string& text) {
    OnUi([&] {
        Control* c = FindControl(control);
        if (c == nullptr) return;
        const QString value = FromUtf8(text);
        switch (c->kind) {
        case ControlKind::TextInput:
            static_cast<TextInputWidget*>(c->widget)->setText(value);  // a program's change: no event
            break;
        case ControlKind::RichTextField:
            static_cast<QTextEdit*>(c->widget)->setPlainText(value);
            break;
        case ControlKind::Label:
            static_cast<QLabel*>(c->widget)->setText(value);
            break;
        case ControlKind::PushButton:
        case ControlKind::OptionButton:
            static_cast<QAbstractButton*>(c->widget)->setText(value);
            break;
        default:
            break;
        }
    });
}

std::string GetTextInSystemCodePage(int control) {
    return OnUi([&] {
        Control* c = FindControl(control);
        if (c == nullptr) return std::string();
        return ControlText(*c).toLocal8Bit().toStdString();
    });
}

bool IsChecked(int control) {
    if (std::optional<bool> copied = CopiedCheck(control)) return *copied;
    return OnUi([&] {
        Control* c = FindControl(control, ControlKind::OptionButton);
        return c != nullptr && static_cast<QAbstractButton*>(c->widget)->isChecked();
    });
}

void SetChecked(int control, bool checked) {
    OnUi([&] {
        Control* c = FindControl(control, ControlKind::OptionButton);
        if (c == nullptr) return;
        auto* option = static_cast<QAbstractButton*>(c->widget);
        QButtonGroup* group = option->group();
        // An exclusive group keeps one button checked; the program may clear
        // them all, as a plain option button allows.
        if (!checked && group != nullptr) group->setExclusive(false);
        option->setChecked(checked);
        if (!checked && group != nullptr) group->setExclusive(true);
    });
}

void SelectTab(int panel, int index) {
    OnUi([&] {
        if (Control* c = FindControl(panel, ControlKind::TabPanel)) {
            auto* tabs = static_cast<QTabWidget*>(c->widget);
            if (index >= 0 && index < tabs->count()) tabs->setCurrentIndex(index);
        }
    });
}

void GiveFocus(int control) {
    OnUi([&] {
        if (Control* c = FindControl(control)) c->widget->setFocus(Qt::OtherFocusReason);
    });
}

// ---- window messages the program sends itself -------------------------------------

void ShowScrollBar(int control, ScrollBar bar, bool show) {
    OnUi([&] {
        Control* c = FindControl(control);
        auto* area = c == nullptr ? nullptr : qobject_cast<QAbstractScrollArea*>(c->widget);
        if (area == nullptr) return;
        const Qt::ScrollBarPolicy policy = show ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
        if (bar == ScrollBar::Vertical)
            area->setVerticalScrollBarPolicy(policy);
        else
            area->setHorizontalScrollBarPolicy(policy);
    });
}

void SetRedraw(int control, bool redraw) {
    OnUi([&] {
        Control* c = FindControl(control);
        if (c == nullptr) return;
        c->widget->setUpdatesEnabled(redraw);
        if (redraw) c->widget->update();
    });
}

void ScrollList(int control, int dx, int dy) {
    OnUiWithoutWaiting([=] {
        Control* c = FindControl(control);
        if (c == nullptr || (c->kind != ControlKind::TaskList && c->kind != ControlKind::FileList)) return;
        auto* list = static_cast<QTableView*>(c->widget);
        if (c->kind == ControlKind::TaskList) HoldRepaintsForAFrame(list);
        list->doItemsLayout();  // the scroll ranges of rows added just now
        // The list scrolls in whole rows: any part of a row counts as a row.
        const int rowHeight = std::max(1, list->verticalHeader()->defaultSectionSize());
        const int rows = dy >= 0 ? (dy + rowHeight - 1) / rowHeight : -((-dy + rowHeight - 1) / rowHeight);
        QScrollBar* vertical = list->verticalScrollBar();
        vertical->setValue(vertical->value() + rows);
        QScrollBar* horizontal = list->horizontalScrollBar();
        horizontal->setValue(horizontal->value() + dx);
    });
}

// ---- rich-text fields ------------------------------------------------------------

void ClearRichText(int control) {
    OnUi([&] {
        if (Control* c = FindControl(control, ControlKind::RichTextField))
            static_cast<QTextEdit*>(c->widget)->document()->clear();
    });
}

void InsertRichTextLine(int control, int line, const std::string& text) {
    OnUi([&] {
        Control* c = FindControl(control, ControlKind::RichTextField);
        if (c == nullptr) return;
        QTextDocument* document = static_cast<QTextEdit*>(c->widget)->document();
        // A cursor of its own: the field's selection and view stay as they are.
        QTextCursor cursor(document);
        const QTextBlock block = document->findBlockByNumber(std::max(0, line));
        if (block.isValid())
            cursor.setPosition(block.position());
        else
            cursor.movePosition(QTextCursor::End);
        cursor.insertText(FromUtf8(text) + QLatin1Char('\n'));
    });
}

// ---- events ----------------------------------------------------------------------

Event WaitForEvent() {
    Event event{EventKind::Other, -1};
    for (;;) {
        ServeRequests();
        if (TakeEvent(event)) return event;
        if (state.application == nullptr) return Event{EventKind::CloseRequest, -1};
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

// ---- paths -----------------------------------------------------------------------------

char PathSeparator() { return QDir::separator().toLatin1(); }

// ---- clipboard, time ----------------------------------------------------------------

std::string GetClipboardText() {
    return OnUi([] {
        QClipboard* clipboard = state.application == nullptr ? nullptr : QGuiApplication::clipboard();
        return clipboard == nullptr ? std::string() : ToUtf8(clipboard->text());
    });
}

bool PutClipboardText(const std::string& text) {
    return OnUi([&] {
        QClipboard* clipboard = state.application == nullptr ? nullptr : QGuiApplication::clipboard();
        if (clipboard == nullptr) return false;
        clipboard->setText(FromUtf8(text));
        return true;
    });
}

struct ClipboardDraft {
    QString text;
};

std::shared_ptr<ClipboardDraft> StartClipboardDraft() { return std::make_shared<ClipboardDraft>(); }

void AddToClipboardDraft(ClipboardDraft& draft, const std::string& piece) { draft.text += FromUtf8(piece); }

bool PutClipboardDraft(ClipboardDraft& draft) {
    return OnUi([&] {
        QClipboard* clipboard = state.application == nullptr ? nullptr : QGuiApplication::clipboard();
        if (clipboard == nullptr) return false;
        clipboard->setText(std::exchange(draft.text, QString()));
        return true;
    });
}

void SleepMilliseconds(int milliseconds) {
    if (milliseconds <= 0) return;
    if (milliseconds < 50) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return;
    }
    // A long sleep (the full ring's moment) ends on time: the system wakes a
    // sleeping thread up to a few hundred microseconds late, so the last of
    // it is spent looking at the clock.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::this_thread::sleep_until(end - std::chrono::microseconds(400));
    while (std::chrono::steady_clock::now() < end) std::this_thread::yield();
}

}  // namespace tk

// ---- for the driver --------------------------------------------------------------------

namespace tk::qt {

QWidget* MainWindow() { return state.window; }

}  // namespace tk::qt
