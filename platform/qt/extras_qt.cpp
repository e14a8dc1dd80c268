// The Qt backend beyond the window's fixed controls: list context menus and
// Ctrl+C, files dropped on the window, row marks and cell tooltips, posted
// events, and the dialogs.
#include <QAbstractFileIconProvider>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPolygonF>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QKeyEvent>
#include <QPalette>
#include <QUrl>

#include <map>
#include <vector>

#include "platform/qt/qt_backend.h"
#include "platform/qt/task_rows_qt.h"
#include "platform/toolkit_driver.h"
#include "platform/toolkit_extras.h"

namespace tk::qt {
namespace {

std::map<int, std::vector<std::string>> menus;  // user-interface thread only
std::vector<std::string> dropped;                // user-interface thread only

QTableView* TaskListOf(int control)
{
    Control* c = FindControl(control, ControlKind::TaskList);
    return c == nullptr ? nullptr : static_cast<QTableView*>(c->widget);
}

QColor ColourOf(Rgb rgb) { return QColor(rgb.red, rgb.green, rgb.blue); }

}  // namespace

QIcon RowMarkIcon(RowMark mark)
{
    static std::map<RowMark, QIcon> icons;
    auto found = icons.find(mark);
    if (found != icons.end()) return found->second;
    const RowMarkLook& look = LookOf(mark);
    QPixmap picture(14, 14);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(ColourOf(look.colour));
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(13);
    painter.setFont(font);
    painter.drawText(picture.rect(), Qt::AlignCenter, QString::fromUtf8(look.symbol));
    painter.end();
    return icons[mark] = QIcon(picture);
}

namespace {

// The menu of a list or a field, at `at` in its viewport.
void OpenMenu(int control, QAbstractScrollArea* view, const QPoint& at)
{
    auto found = menus.find(control);
    if (found == menus.end() || found->second.empty()) return;
    if (auto* list = qobject_cast<QTableView*>(view)) {
        const int row = list->rowAt(at.y());
        if (row >= 0) list->selectRow(row);
    }
    QMenu menu(view);
    std::vector<QAction*> actions;
    for (const std::string& entry : found->second) {
        // QMenu shows what follows the tab at the right, as a shortcut.
        actions.push_back(entry.empty() ? menu.addSeparator() : menu.addAction(FromUtf8(entry)));
    }
    QAction* chosen = menu.exec(view->viewport()->mapToGlobal(at));
    for (std::size_t index = 0; index < actions.size(); ++index) {
        if (chosen != nullptr && actions[index] == chosen) QueueEvent(Event{EventKind::MenuCommand, control, int(index)});
    }
}

// The index of the entry of `control`'s menu whose shortcut this key is; -1
// when none.
int EntryOfKey(int control, const QKeyEvent* key)
{
    auto found = menus.find(control);
    const Qt::KeyboardModifiers held = key->modifiers() & ~Qt::KeypadModifier;
    if (found == menus.end() || !(held & Qt::ControlModifier) || (held & (Qt::AltModifier | Qt::MetaModifier)))
        return -1;
    for (std::size_t index = 0; index < found->second.size(); ++index) {
        const Shortcut shortcut = ShortcutOf(found->second[index]);
        if (shortcut.valid && key->key() == Qt::Key_A + (shortcut.letter - 'A') &&
            shortcut.shift == bool(held & Qt::ShiftModifier))
            return int(index);
    }
    return -1;
}

// The keys of a control with a context menu: the menu key and Shift+F10
// open the menu (under a list's current row, or at the corner), and on a
// field the menu's shortcuts choose their entries.
class MenuKeys : public QObject {
public:
    MenuKeys(QAbstractScrollArea* view, int control) : QObject(view), view_(view), control_(control) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers held = key->modifiers() & ~Qt::KeypadModifier;
        const bool menuKey = (key->key() == Qt::Key_Menu && held == Qt::NoModifier) ||
                             (key->key() == Qt::Key_F10 && held == Qt::ShiftModifier);
        const int entry = qobject_cast<QTableView*>(view_) == nullptr ? EntryOfKey(control_, key) : -1;
        if (entry < 0 && !menuKey) return false;
        // Taken here before the control acts on the key itself (a field
        // would copy its selection).
        event->accept();
        if (event->type() == QEvent::KeyPress) {
            if (entry >= 0) {
                QueueEvent(Event{EventKind::MenuCommand, control_, entry});
            } else {
                QPoint at(8, 8);
                if (auto* list = qobject_cast<QTableView*>(view_)) {
                    const QModelIndex current = list->currentIndex();
                    if (current.isValid()) at = list->visualRect(current).bottomLeft() + QPoint(8, 0);
                }
                OpenMenu(control_, view_, at);
            }
        }
        return true;
    }

private:
    QAbstractScrollArea* view_;
    int control_;
};

// A rich-text field that draws its mark's symbol over its top left corner;
// the colour is the field's background.
class MarkedField : public QTextEdit {
public:
    using QTextEdit::QTextEdit;
    RowMark mark = RowMark::None;

protected:
    void paintEvent(QPaintEvent* event) override {
        QTextEdit::paintEvent(event);
        if (mark == RowMark::None) return;
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawPixmap(3, 2, RowMarkIcon(mark).pixmap(14, 14));
    }
};

// Takes the drops on the window: the control under the point, and whether a
// modifier was held.
class DropTaker : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto* drag = static_cast<QDropEvent*>(event);
            if (drag->mimeData()->hasUrls()) {
                drag->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            auto* window = static_cast<QWidget*>(watched);
            std::vector<std::string> paths;
            for (const QUrl& url : drop->mimeData()->urls()) {
                if (url.isLocalFile()) paths.push_back(ToUtf8(url.toLocalFile()));
            }
            if (paths.empty()) return false;
            drop->acceptProposedAction();
            const QWidget* under = window->childAt(drop->position().toPoint());
            const bool modifier = (drop->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) != 0;
            Take(paths, ControlOfWidget(under), modifier);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

public:
    static void Take(const std::vector<std::string>& paths, int control, bool modifier) {
        dropped = paths;
        QueueEvent(Event{EventKind::FilesDropped, control, modifier ? 1 : 0});
    }
};

// Icons and types for the file dialogs told from what a listing already knows
// (folder or file, the name's extension), never from a file's contents: a
// file whose reads hang (a hung network share) must not hold the dialog's
// reader, nor the dialog's end, which waits for that reader.
class ListingIconProvider : public QAbstractFileIconProvider {
public:
    QIcon icon(const QFileInfo& info) const override {
        return QAbstractFileIconProvider::icon(info.isDir() ? Folder : File);
    }
    QString type(const QFileInfo& info) const override {
        if (info.isDir()) return QStringLiteral("Folder");
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QStringLiteral("File") : suffix.toUpper() + QStringLiteral(" File");
    }
};

// Qt's own dialog (a platform's may look into the files), with the icons
// above. Empty when cancelled.
std::string AskFileName(const std::string& title, const std::string& start, bool saving,
                        const std::vector<FileTypeFilter>& filters = {}) {
    static ListingIconProvider* icons = new ListingIconProvider;  // outlives every dialog
    QFileDialog dialog(MainWindow(), FromUtf8(title));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setIconProvider(icons);
    dialog.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (saving) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!filters.empty()) {
        // Names only: a filter by type (MIME) would read the files.
        QStringList offered;
        for (const FileTypeFilter& filter : filters) {
            QStringList patterns;
            for (const std::string& pattern : filter.patterns) patterns << FromUtf8(pattern);
            offered << FromUtf8(filter.name) + " (" + patterns.join(' ') + ")";
        }
        offered << "All files (*)";
        dialog.setNameFilters(offered);
        dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    }
    const QString path = FromUtf8(start);
    const qsizetype slash = path.lastIndexOf('/');
    dialog.setDirectory(slash < 0 ? QString() : path.left(slash + 1));
    if (saving && slash + 1 < path.size()) dialog.selectFile(path.mid(slash + 1));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::string();
    return ToUtf8(dialog.selectedFiles().front());
}

// Whether a key is this shortcut, as the keyboard gives it.
bool IsPageKey(const PageKey& page, const QKeyEvent* key)
{
    const Qt::KeyboardModifiers held = key->modifiers() & ~Qt::KeypadModifier;
    if (!page.valid) return false;
    if (page.del) return key->key() == Qt::Key_Delete && held == Qt::NoModifier;
    if (page.function > 0) return key->key() == Qt::Key_F1 + (page.function - 1) && held == Qt::NoModifier;
    if (!(held & Qt::ControlModifier) || (held & (Qt::AltModifier | Qt::MetaModifier))) return false;
    return key->key() == Qt::Key_A + (page.withCtrl.letter - 'A') && page.withCtrl.shift == bool(held & Qt::ShiftModifier);
}

// The keys of a tab page, taken wherever the focus is on the page or on the
// panel's tab while the page is shown.
struct PageKeys {
    QPointer<QTabWidget> panel;  // empty once the panel has gone
    int index;
    int control;
    std::vector<PageKey> keys;
};
std::vector<PageKeys> pageKeys;  // user-interface thread only

class PageKeyTaker : public QObject {
protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        // The receiver first: what other threads post goes to plain objects.
        if (!receiver->isWidgetType()) return false;
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) return false;
        auto* widget = static_cast<QWidget*>(receiver);
        auto* key = static_cast<QKeyEvent*>(event);
        for (const PageKeys& page : pageKeys) {
            if (page.panel.isNull()) continue;
            QWidget* shown = page.panel->widget(page.index);
            const bool onPage = shown != nullptr && (shown == widget || shown->isAncestorOf(widget));
            const bool onTab = widget == page.panel->tabBar() && page.panel->currentIndex() == page.index;
            if (!onPage && !onTab) continue;
            for (std::size_t index = 0; index < page.keys.size(); ++index) {
                if (!IsPageKey(page.keys[index], key)) continue;
                event->accept();
                if (event->type() == QEvent::KeyPress)
                    QueueEvent(Event{EventKind::ShortcutKey, page.control, int(index)});
                return true;
            }
        }
        return false;
    }
};

constexpr const char* NoticeName = "quorvil-notice";

// A notice: its own background, border and, with the warning look, a sign
// in a triangle before the text. A click hides it.
class NoticeBox : public QLabel {
public:
    explicit NoticeBox(QWidget* parent) : QLabel(parent) {
        setObjectName(QString::fromLatin1(NoticeName));
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        setFocusPolicy(Qt::NoFocus);
    }
    bool warning = false;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        hide();
    }
    void paintEvent(QPaintEvent* event) override {
        const NoticeLook& look = NoticeLookOf(warning);
        {
            QPainter painter(this);
            painter.fillRect(rect(), ColourOf(look.background));
            painter.setPen(ColourOf(look.border));
            painter.drawRect(rect().adjusted(0, 0, -1, -1));
            if (warning) {
                painter.setRenderHint(QPainter::Antialiasing);
                const qreal middle = height() / 2.0;
                const QPolygonF triangle({QPointF(15, middle - 8), QPointF(24, middle + 8), QPointF(6, middle + 8)});
                painter.setPen(Qt::NoPen);
                painter.setBrush(ColourOf(look.signColour));
                painter.drawPolygon(triangle);
                painter.setPen(Qt::white);
                QFont font = painter.font();
                font.setBold(true);
                font.setPixelSize(11);
                painter.setFont(font);
                painter.drawText(QRectF(6, middle - 5, 18, 13), Qt::AlignCenter, QStringLiteral("!"));
            }
        }
        QLabel::paintEvent(event);
    }
};

// Assistive tools meet a notice as an alert.
QAccessibleInterface* NoticeAccessible(const QString&, QObject* object)
{
    if (object == nullptr || !object->isWidgetType() || object->objectName() != QLatin1String(NoticeName))
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::AlertMessage);
}

}  // namespace

QWidget* NewRichTextField(QWidget* parent) { return new MarkedField(parent); }

}  // namespace tk::qt

namespace tk {

using namespace tk::qt;

void SetContextMenu(int control, const std::vector<std::string>& entries)
{
    OnUi([&] {
        if (Control* c = FindControl(control, ControlKind::RichTextField)) {
            auto* field = static_cast<QTextEdit*>(c->widget);
            const bool first = menus.find(control) == menus.end();
            menus[control] = entries;
            if (!first) return;
            // Reached by Tab, which still moves on from it: read-only, it
            // takes no text.
            field->setFocusPolicy(Qt::StrongFocus);
            field->setTabChangesFocus(true);
            field->setContextMenuPolicy(Qt::CustomContextMenu);
            QObject::connect(field, &QWidget::customContextMenuRequested, field,
                             [control, field](const QPoint& at) { OpenMenu(control, field, at); });
            field->installEventFilter(new MenuKeys(field, control));
            return;
        }
        QTableView* list = TaskListOf(control);
        if (list == nullptr) return;
        const bool first = menus.find(control) == menus.end();
        menus[control] = entries;
        if (!first) return;
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(list, &QWidget::customContextMenuRequested, list,
                         [control, list](const QPoint& at) { OpenMenu(control, list, at); });
        list->installEventFilter(new MenuKeys(list, control));
        auto* copy = new QShortcut(QKeySequence::Copy, list);
        copy->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(copy, &QShortcut::activated, list, [control] { QueueEvent(EventKind::CopyKey, control); });
    });
}

void AcceptDroppedFiles()
{
    OnUi([] {
        QWidget* window = MainWindow();
        if (window == nullptr || window->acceptDrops()) return;
        window->setAcceptDrops(true);
        window->installEventFilter(new DropTaker(window));  // goes with the window
    });
}

std::vector<std::string> TakeDroppedFiles()
{
    return OnUi([] {
        std::vector<std::string> taken;
        taken.swap(dropped);
        return taken;
    });
}

// The marks and tips change nothing the caller reads back: the worker sends
// them without waiting, in order with its other requests.
void SetListItemMark(int control, int item, RowMark mark)
{
    OnUiWithoutWaiting([=] {
        if (TaskRowsModel* rows = TaskRowsOf(control)) rows->SetMark(item, mark);
    });
}

void SetListItemTip(int control, int item, int column, const std::string& tip)
{
    OnUiWithoutWaiting([=] {
        if (TaskRowsModel* rows = TaskRowsOf(control)) rows->SetTip(item, column, tip);
    });
}

void SetListItemResultIf(int control, int item, int column, const std::string& text, const std::string& tip,
                         bool setMark, RowMark mark, int checkColumn, const std::string& expected)
{
    // Carried out on the user-interface thread, where each part runs at once:
    // nothing can change the row between the check and the writes.
    OnUiWithoutWaiting([=, posted = NotePostedListWrite(column)] {
        if (!SetListItemTextIf(control, item, column, text, checkColumn, expected)) return;
        SetListItemTip(control, item, column, tip);
        if (setMark) SetListItemMark(control, item, mark);
    });
}

void SetFieldMark(int control, RowMark mark, const std::string& text)
{
    OnUi([&] {
        Control* c = FindControl(control, ControlKind::RichTextField);
        if (c == nullptr) return;
        auto* field = static_cast<MarkedField*>(c->widget);
        const QString said = FromUtf8(text);
        if (field->mark == mark && field->accessibleDescription() == said) return;
        field->mark = mark;
        QPalette colours = field->palette();
        colours.setColor(QPalette::Base, mark == RowMark::None ? QApplication::palette(field).color(QPalette::Base)
                                                                : ColourOf(LookOf(mark).background));
        field->setPalette(colours);
        field->setToolTip(said);
        // Qt tells assistive tools of the new description.
        field->setAccessibleDescription(said);
        field->viewport()->update();
    });
}

void SetPageShortcuts(int panel, int index, int control, const std::vector<std::string>& keys)
{
    OnUi([&] {
        Control* c = FindControl(panel, ControlKind::TabPanel);
        if (c == nullptr) return;
        auto* tabs = static_cast<QTabWidget*>(c->widget);
        // One taker for the application, going with it.
        const QString takerName = QStringLiteral("quorvil-page-keys");
        QObject* application = QApplication::instance();
        if (application->findChild<QObject*>(takerName, Qt::FindDirectChildrenOnly) == nullptr) {
            auto* taker = new PageKeyTaker;
            taker->setObjectName(takerName);
            taker->setParent(application);
            application->installEventFilter(taker);
        }
        std::vector<PageKey> shortcuts;
        for (const std::string& key : keys) shortcuts.push_back(PageKeyOf(key));
        for (PageKeys& page : pageKeys) {
            if (page.panel == tabs && page.index == index) {
                page.control = control;
                page.keys = shortcuts;
                return;
            }
        }
        pageKeys.push_back(PageKeys{tabs, index, control, shortcuts});
    });
}

void CreateNotice(int control, int x, int y, int width, int height)
{
    OnUi([&] {
        QWidget* parent = CurrentParent();
        if (parent == nullptr) return;
        static bool factory = false;
        if (!factory) {
            QAccessible::installFactory(NoticeAccessible);
            factory = true;
        }
        auto* notice = new NoticeBox(parent);
        notice->setGeometry(x, y, width, height);
        AddControl(control, ControlKind::Notice, notice);
        notice->hide();
    });
}

void ShowNotice(int control, const std::string& text, bool warning)
{
    OnUi([&] {
        Control* c = FindControl(control, ControlKind::Notice);
        if (c == nullptr) return;
        // Kept with the scripted dialogs' messages too; shown all the same.
        if (script::Active()) script::Record("Notice", text);
        auto* notice = static_cast<NoticeBox*>(c->widget);
        const QString said = FromUtf8(text);
        notice->warning = warning;
        notice->setContentsMargins(warning ? 30 : 8, 3, 8, 3);
        notice->setText(said);
        // Centred when it fits; else from the top, where it begins, with the
        // whole of it in the tooltip.
        const bool fits = notice->heightForWidth(notice->width()) <= notice->height();
        notice->setAlignment(Qt::AlignLeft | (fits ? Qt::AlignVCenter : Qt::AlignTop));
        notice->setToolTip(fits ? QString() : said);
        notice->setAccessibleName(said);
        notice->setAccessibleDescription(warning ? QString::fromLatin1(NoticeWarningDescription) : QString());
        notice->raise();
        notice->show();
        notice->update();
        // Screen readers speak an alert when they hear of it.
        QAccessibleEvent alert(notice, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    });
}

void HideNotice(int control)
{
    OnUi([&] {
        if (Control* c = FindControl(control, ControlKind::Notice)) c->widget->hide();
    });
}

void PostEvent(const Event& event)
{
    OnUi([&] { QueueEvent(event); });
}

std::string AskOpenFileName(const std::string& title, const std::string& folder,
                            const std::vector<FileTypeFilter>& filters)
{
    if (script::Active()) {
        script::Record(title, folder);
        return script::NextFile();
    }
    return AskFileName(title, folder, false, filters);
}

std::string AskSaveFileName(const std::string& title, const std::string& folder, const std::string& name)
{
    if (script::Active()) {
        script::Record(title, folder + name);
        return script::NextFile();
    }
    return AskFileName(title, folder + name, true);
}

bool AskYesNo(const std::string& title, const std::string& text)
{
    if (script::Active()) {
        script::Record(title, text);
        return script::NextAnswer();
    }
    return QMessageBox::question(MainWindow(), FromUtf8(title), FromUtf8(text)) == QMessageBox::Yes;
}

void ShowMessage(const std::string& title, const std::string& text)
{
    if (script::Active()) {
        script::Record(title, text);
        return;
    }
    QMessageBox::information(MainWindow(), FromUtf8(title), FromUtf8(text));
}

namespace drive {

void ChooseListMenuEntry(int control, int item, int entry)
{
    QTableView* list = TaskListOf(control);
    auto found = menus.find(control);
    if (list == nullptr || found == menus.end() || entry < 0 || std::size_t(entry) >= found->second.size()) return;
    if (item >= 0 && item < list->model()->rowCount()) list->selectRow(item);
    QueueEvent(Event{EventKind::MenuCommand, control, entry});
}

std::vector<std::string> ListMenuEntries(int control)
{
    auto found = menus.find(control);
    return found == menus.end() ? std::vector<std::string>() : found->second;
}

void ChooseFieldMenuEntry(int control, int entry)
{
    auto found = menus.find(control);
    if (FindControl(control, ControlKind::RichTextField) == nullptr || found == menus.end() || entry < 0 ||
        std::size_t(entry) >= found->second.size())
        return;
    QueueEvent(Event{EventKind::MenuCommand, control, entry});
}

void PressControlKey(char letter, bool shift)
{
    QWidget* focused = QApplication::focusWidget();
    if (focused == nullptr) return;
    const Qt::KeyboardModifiers held = Qt::ControlModifier | (shift ? Qt::ShiftModifier : Qt::NoModifier);
    const int key = Qt::Key_A + (letter - 'A');
    QKeyEvent press(QEvent::KeyPress, key, held);
    QApplication::sendEvent(focused, &press);
    QKeyEvent release(QEvent::KeyRelease, key, held);
    QApplication::sendEvent(focused, &release);
}

bool OpensMenuFromKeyboard(bool menuKey)
{
    QWidget* focused = QApplication::focusWidget();
    if (focused == nullptr) return false;
    static bool seen = false;
    seen = false;
    // Runs in the menu's own event loop, once it is open.
    QTimer::singleShot(50, focused, [] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            seen = true;
            popup->close();
        }
    });
    const int key = menuKey ? Qt::Key_Menu : Qt::Key_F10;
    const Qt::KeyboardModifiers held = menuKey ? Qt::NoModifier : Qt::ShiftModifier;
    QKeyEvent press(QEvent::KeyPress, key, held);
    QApplication::sendEvent(focused, &press);
    QKeyEvent release(QEvent::KeyRelease, key, held);
    QApplication::sendEvent(focused, &release);
    return seen;
}

RowMark FieldMark(int control)
{
    Control* c = FindControl(control, ControlKind::RichTextField);
    return c == nullptr ? RowMark::None : static_cast<MarkedField*>(c->widget)->mark;
}

std::string ControlTip(int control)
{
    Control* c = FindControl(control);
    return c == nullptr ? std::string() : ToUtf8(c->widget->toolTip());
}

bool IsControlShown(int control)
{
    Control* c = FindControl(control);
    return c != nullptr && !c->widget->isHidden();
}

void DropFiles(int control, const std::vector<std::string>& paths, bool withModifier)
{
    // Through Qt's own drop, so that the window's filter is what takes it.
    Control* c = FindControl(control);
    QWidget* window = MainWindow();
    if (c == nullptr || window == nullptr) return;
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const std::string& path : paths) urls.push_back(QUrl::fromLocalFile(FromUtf8(path)));
    data->setUrls(urls);
    const QPointF at = c->widget->mapTo(window, c->widget->rect().center());
    const Qt::KeyboardModifiers modifiers = withModifier ? Qt::ControlModifier : Qt::NoModifier;
    // Qt gives a drop to the widget that took the drag's entry.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(window, &enter);
    QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(window, &drop);
    delete data;
}

void PressCopyKey(int control)
{
    QTableView* list = TaskListOf(control);
    if (list == nullptr) return;
    for (QShortcut* shortcut : list->findChildren<QShortcut*>()) {
        if (shortcut->key() == QKeySequence(QKeySequence::Copy)) emit shortcut->activated();
    }
}

RowMark ListItemMark(int control, int item)
{
    TaskRowsModel* rows = TaskRowsOf(control);
    return rows == nullptr ? RowMark::None : rows->Mark(item);
}

std::string ListItemTip(int control, int item, int column)
{
    TaskRowsModel* rows = TaskRowsOf(control);
    return rows == nullptr ? std::string() : rows->Tip(item, column);
}

std::string AccessibleListItemText(int control, int item, int column)
{
    QTableView* list = TaskListOf(control);
    const QModelIndex cell = list == nullptr ? QModelIndex() : list->model()->index(item, column);
    if (!cell.isValid()) return std::string();
    // What the item view's accessible cell reports: its name and description.
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(list);
    QAccessibleTableInterface* table = view == nullptr ? nullptr : view->tableInterface();
    QAccessibleInterface* accessible = table == nullptr ? nullptr : table->cellAt(item, column);
    if (accessible == nullptr) return ToUtf8(cell.data(Qt::DisplayRole).toString());
    std::string text = ToUtf8(accessible->text(QAccessible::Name));
    const std::string description = ToUtf8(accessible->text(QAccessible::Description));
    if (!description.empty()) text += " (" + description + ")";
    return text;
}

}  // namespace drive
}  // namespace tk
