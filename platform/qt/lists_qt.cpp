// The folder tree, the file list and the task list of the Qt backend.
#include <algorithm>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

#include "platform/qt/qt_backend.h"
#include "platform/qt/task_rows_qt.h"
#include "platform/text_units.h"
#include "platform/toolkit_driver.h"

namespace tk::qt {
namespace {

// ---- the folder tree --------------------------------------------------------------

constexpr int PathRole = Qt::UserRole;        // the folder's path ending in "/"; "" for the computer
constexpr int ReadRole = Qt::UserRole + 1;    // true once its subfolders were read
constexpr int RefreshRole = Qt::UserRole + 3;  // true while a folder read before is read again

// Every mouse action on the tree is an event of the program: click, right
// click, double-click and the start of a drag. A right click leaves the
// selection as it is.
class FolderTreeWidget : public QTreeWidget {
public:
    FolderTreeWidget(int control, QWidget* parent) : QTreeWidget(parent), control_(control) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::RightButton) {
            QueueEvent(EventKind::TreeEvent, control_);
            return;
        }
        pressPoint_ = event->position().toPoint();
        dragReported_ = false;
        QTreeWidget::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::RightButton) return;
        QTreeWidget::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton) QueueEvent(EventKind::TreeEvent, control_);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() == Qt::RightButton) return;
        QTreeWidget::mouseDoubleClickEvent(event);
        QueueEvent(EventKind::TreeEvent, control_);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if ((event->buttons() & Qt::LeftButton) && !dragReported_ && itemAt(pressPoint_) != nullptr &&
            (event->position().toPoint() - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
            dragReported_ = true;
            QueueEvent(EventKind::TreeEvent, control_);
        }
        QTreeWidget::mouseMoveEvent(event);
    }

private:
    int control_;
    QPoint pressPoint_;
    bool dragReported_ = false;
};

// The tree's lines and expand buttons as the classic Windows style draws
// them (dotted lines, boxed plus and minus); everything else in the
// application's own style.
class TreeLinesStyle : public QProxyStyle {
public:
    TreeLinesStyle() : lines_(QStyleFactory::create(QStringLiteral("Windows"))) {
        if (lines_ != nullptr) lines_->setParent(this);
    }
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_IndicatorBranch && lines_ != nullptr)
            lines_->drawPrimitive(element, option, painter, widget);
        else
            QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

private:
    QStyle* lines_;
};

// A tree item's folder is read once, when it first opens; what it finds
// comes back from a reader thread. Items are known to those reads by a number
// that is never given twice, so a read that outlives its tree finds nothing.
enum ReadState { NotRead = 0, Reading = 1, Read = 2 };
constexpr int ItemIdRole = Qt::UserRole + 2;
std::map<quint64, QTreeWidgetItem*> TreeItems;
quint64 NextTreeItem = 1;

QTreeWidgetItem* TreeItem(quint64 id) {
    auto found = TreeItems.find(id);
    return found == TreeItems.end() ? nullptr : found->second;
}

std::string ItemPath(const QTreeWidgetItem* item) { return item->data(0, PathRole).toByteArray().toStdString(); }

// Until its own read says, an item shows an expand button: a folder that
// cannot be looked into yet may well hold others.
void ShowSubfolderMark(QTreeWidgetItem* item, int has) {
    item->setChildIndicatorPolicy(has == 0 ? QTreeWidgetItem::DontShowIndicator : QTreeWidgetItem::ShowIndicator);
}

// At `index` among the parent's children; at the end when -1.
QTreeWidgetItem* AddFolderItem(QTreeWidgetItem* parent, const QString& shown, const std::string& path, int has,
                               int index = -1) {
    auto* item = new QTreeWidgetItem(QStringList{shown});
    if (index < 0 || index > parent->childCount()) index = parent->childCount();
    parent->insertChild(index, item);
    item->setData(0, PathRole, QByteArray(path.data(), qsizetype(path.size())));
    const quint64 id = NextTreeItem++;
    item->setData(0, ItemIdRole, id);
    TreeItems[id] = item;
    ShowSubfolderMark(item, has);
    return item;
}

// Whether each of `paths` holds a shown folder, asked on a reader thread.
// What is known after a short wait goes with the listing (so that the tree
// fills with its expand buttons right); the rest follows as it comes.
struct SubfolderChecks {
    std::mutex lock;
    std::condition_variable progress;
    std::vector<int> has;  // -1 while not known
    std::size_t known = 0;
    bool listed = false;   // the listing has gone to the tree
};

void DeliverSubfolderMarks(quint64 parent, std::vector<std::pair<std::size_t, std::string>> marks, std::vector<int> has) {
    DeliverToUi([parent, marks = std::move(marks), has = std::move(has)] {
        QTreeWidgetItem* item = TreeItem(parent);
        if (item == nullptr) return;
        for (std::size_t i = 0; i < marks.size(); ++i) {
            const auto& [index, path] = marks[i];
            QTreeWidgetItem* child = int(index) < item->childCount() ? item->child(int(index)) : nullptr;
            if (child != nullptr && ItemPath(child) == path) ShowSubfolderMark(child, has[i]);
        }
    });
}

void CheckSubfolders(quint64 parent, std::vector<std::string> paths, std::shared_ptr<SubfolderChecks> checks) {
    std::vector<std::pair<std::size_t, std::string>> marks;
    std::vector<int> has;
    auto lastSent = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const int found = HasSubfolder(paths[i]) ? 1 : 0;
        bool listed;
        {
            std::lock_guard<std::mutex> hold(checks->lock);
            checks->has[i] = found;
            ++checks->known;
            listed = checks->listed;
        }
        checks->progress.notify_all();
        if (!listed) continue;
        marks.emplace_back(i, paths[i]);
        has.push_back(found);
        const auto now = std::chrono::steady_clock::now();
        if (now - lastSent >= std::chrono::milliseconds(100) || i + 1 == paths.size()) {
            DeliverSubfolderMarks(parent, std::move(marks), std::move(has));
            marks.clear();
            has.clear();
            lastSent = now;
        }
    }
}

// A folder to be selected (RevealTreeFolder) once the reads on the way to it
// are in: each read that comes in takes it one level further.
struct Reveal {
    int control = -1;
    std::string wanted;  // ends in "/"; "" when none is under way
} PendingReveal;

void ContinueReveal();

// Reads the item's subfolders into the tree, unless they are read or being
// read. With `again`, a folder read before is read once more (the user opened
// it anew): its items stay as they are, for a reveal or a selection that may
// be under way, and the subfolders made since go in their sorted places.
void ReadSubfolders(QTreeWidgetItem* item, bool again = false) {
    const int state = item->data(0, ReadRole).toInt();
    const std::string path = ItemPath(item);
    if (again) {
        if (state != Read || path.empty() || item->data(0, RefreshRole).toBool()) return;
        item->setData(0, RefreshRole, true);
    } else {
        if (state != NotRead) return;
        if (path.empty()) {
            item->setData(0, ReadRole, int(Read));
            return;
        }
        item->setData(0, ReadRole, int(Reading));
    }
    const quint64 id = item->data(0, ItemIdRole).toULongLong();
    ReadOffUi([id, path, again] {
        std::vector<FolderName> names = ReadSubfolderNames(path);
        std::vector<std::string> paths;
        for (const FolderName& name : names) paths.push_back(path + name.name + "/");
        auto checks = std::make_shared<SubfolderChecks>();
        checks->has.assign(names.size(), -1);
        if (!paths.empty()) ReadOffUi([id, paths, checks] { CheckSubfolders(id, paths, checks); });
        std::vector<int> has;
        {
            std::unique_lock<std::mutex> hold(checks->lock);
            checks->progress.wait_for(hold, std::chrono::milliseconds(150),
                                      [&] { return checks->known == checks->has.size(); });
            has = checks->has;
            checks->listed = true;
        }
        DeliverToUi([id, again, names = std::move(names), paths = std::move(paths), has = std::move(has)] {
            QTreeWidgetItem* item = TreeItem(id);
            if (item == nullptr) return;
            if (again) {
                item->setData(0, RefreshRole, false);
                // Walks the listing in its order beside the children: each new
                // name goes right after the one before it.
                std::set<std::string> present;
                for (int child = 0; child < item->childCount(); ++child) present.insert(ItemPath(item->child(child)));
                int at = 0;
                for (std::size_t i = 0; i < names.size(); ++i) {
                    if (present.count(paths[i]) == 0) {
                        AddFolderItem(item, names[i].shown, paths[i], has[i], at++);
                        continue;
                    }
                    while (at < item->childCount() && ItemPath(item->child(at)) != paths[i]) ++at;
                    if (at < item->childCount()) ++at;
                }
                if (item->childCount() > 0) item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
                return;
            }
            item->setData(0, ReadRole, int(Read));
            for (std::size_t i = 0; i < names.size(); ++i) AddFolderItem(item, names[i].shown, paths[i], has[i]);
            if (names.empty()) item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
            ContinueReveal();
        });
    });
}

// The deepest top folder that holds `wanted`: the documents folder before the
// file system's root.
QTreeWidgetItem* TopFolderOf(QTreeWidgetItem* computer, const std::string& wanted) {
    QTreeWidgetItem* top = nullptr;
    for (int i = 0; i < computer->childCount(); ++i) {
        const std::string start = ItemPath(computer->child(i));
        if (wanted.rfind(start, 0) == 0 && (top == nullptr || start.size() > ItemPath(top).size()))
            top = computer->child(i);
    }
    return top;
}

// The subfolder of `item` on the way to `wanted`, or nullptr.
QTreeWidgetItem* NextOnTheWay(QTreeWidgetItem* item, const std::string& wanted) {
    const std::string at = ItemPath(item);
    const std::string nextPath = wanted.substr(0, wanted.find('/', at.size()) + 1);
    for (int i = 0; i < item->childCount(); ++i)
        if (ItemPath(item->child(i)) == nextPath) return item->child(i);
    return nullptr;
}

void SelectTreeItem(int control, QTreeWidget* tree, QTreeWidgetItem* item) {
    {
        const QSignalBlocker quiet(tree);
        tree->setCurrentItem(item);
    }
    tree->scrollToItem(item);
    tree->viewport()->update();
    QueueEvent(EventKind::TreeEvent, control);
}

// Opens the folders on the way down as far as their reads are in; selects the
// wanted folder once it is reached. A folder on the way that is not there
// ends the reveal.
void ContinueReveal() {
    if (PendingReveal.wanted.empty()) return;
    Control* c = FindControl(PendingReveal.control, ControlKind::FolderTree);
    auto* tree = c == nullptr ? nullptr : static_cast<QTreeWidget*>(c->widget);
    QTreeWidgetItem* computer = tree == nullptr ? nullptr : tree->topLevelItem(0);
    const std::string wanted = PendingReveal.wanted;
    QTreeWidgetItem* item = computer == nullptr ? nullptr : TopFolderOf(computer, wanted);
    while (item != nullptr && ItemPath(item) != wanted) {
        item->setExpanded(true);
        ReadSubfolders(item);
        if (item->data(0, ReadRole).toInt() != Read) return;  // on at the read's end
        item = NextOnTheWay(item, wanted);
    }
    const int control = PendingReveal.control;
    PendingReveal = Reveal{};
    if (item != nullptr) SelectTreeItem(control, tree, item);
}

// Whether a top folder holds others, asked once at start.
void CheckTopFolder(QTreeWidgetItem* item) {
    const quint64 id = item->data(0, ItemIdRole).toULongLong();
    const std::string path = ItemPath(item);
    ReadOffUi([id, path] {
        const bool has = HasSubfolder(path);
        DeliverToUi([id, has] {
            QTreeWidgetItem* item = TreeItem(id);
            if (item != nullptr && item->data(0, ReadRole).toInt() == NotRead) ShowSubfolderMark(item, has ? 1 : 0);
        });
    });
}

// ---- the report lists -----------------------------------------------------------------

constexpr int SortKeyRole = Qt::UserRole;
// A Name cell of the file list keeps its text as bytes (a name on Linux need
// not be UTF-8) and shows it with what would not show made visible.
constexpr int TextBytesRole = Qt::UserRole + 2;

// A cell's text as the program wrote it, or as the list read it from the folder.
std::string CellText(const QTableWidgetItem* cell) {
    if (cell == nullptr) return std::string();
    const QVariant bytes = cell->data(TextBytesRole);
    return bytes.isValid() ? bytes.toByteArray().toStdString() : ToUtf8(cell->text());
}

// A file list cell sorts by its key: texts without regard to case, sizes and
// times as numbers.
class FileCell : public QTableWidgetItem {
public:
    using QTableWidgetItem::QTableWidgetItem;
    bool operator<(const QTableWidgetItem& other) const override {
        const QVariant mine = data(SortKeyRole);
        const QVariant theirs = other.data(SortKeyRole);
        if (mine.typeId() == QMetaType::QString) {
            const int order = mine.toString().compare(theirs.toString(), Qt::CaseInsensitive);
            return order != 0 ? order < 0 : mine.toString() < theirs.toString();
        }
        return mine.toLongLong() < theirs.toLongLong();
    }
};

FileCell* MakeFileCell(const QString& text, const QVariant& key) {
    auto* cell = new FileCell(text);
    cell->setData(SortKeyRole, key);
    cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return cell;
}

QTableWidget* FileListOf(int control) {
    Control* c = FindControl(control, ControlKind::FileList);
    return c == nullptr ? nullptr : static_cast<QTableWidget*>(c->widget);
}

// Either list: the file list's table or the task list's view.
QTableView* ListOf(int control) {
    Control* c = FindControl(control);
    if (c == nullptr || (c->kind != ControlKind::TaskList && c->kind != ControlKind::FileList)) return nullptr;
    return static_cast<QTableView*>(c->widget);
}

void Unwatch(FileListState& files) {
    if (files.watch >= 0 && files.watcher) inotify_rm_watch(files.watcher->descriptor, files.watch);
    files.watch = -1;
}

// ---- listing a folder -------------------------------------------------------------

// Re-reads of a watched folder that changes all the time (a log folder) are
// spaced out: one at a time, and the next no sooner than this after the last
// came in.
constexpr auto RelistSpacing = std::chrono::milliseconds(500);

void ApplyListing(int control, std::shared_ptr<const FileListing> listing);

// Starts reading the list's folder unless a read of it is under way (then
// it is read again once that one is in). `now` for the user's own settings;
// a change of the folder waits for its turn.
void StartListing(int control, bool now) {
    Control* c = FindControl(control, ControlKind::FileList);
    if (c == nullptr) return;
    FileListState& files = *c->files;
    if (files.folder.empty()) return;
    if (files.reading.count(files.folder) != 0) {
        files.stale = true;
        return;
    }
    const auto since = std::chrono::steady_clock::now() - files.lastRead;
    if (!now && since < RelistSpacing) {
        files.stale = true;
        if (!files.relistTimed) {
            files.relistTimed = true;
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(RelistSpacing - since);
            QTimer::singleShot(int(wait.count()) + 1, c->widget, [control] {
                Control* c = FindControl(control, ControlKind::FileList);
                if (c == nullptr) return;
                c->files->relistTimed = false;
                if (c->files->stale) StartListing(control, false);
            });
        }
        return;
    }
    files.stale = false;
    files.reading.insert(files.folder);
    // The watch is added by the read too: adding it looks the folder up,
    // which may block as long as reading it.
    ReadOffUi([control, folder = files.folder, watcher = files.watcher, before = files.lastListing] {
        int watch = -1;
        if (watcher && watcher->descriptor >= 0)
            watch = inotify_add_watch(watcher->descriptor, folder.c_str(),
                                      IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                                          IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
        auto listing = std::make_shared<FileListing>(ReadFileListing(folder, before));
        listing->watch = watch;
        DeliverToUi([control, listing] { ApplyListing(control, listing); });
    });
}

// Puts a listing's entries into the rows, a few thousand at a time so that
// a folder of a hundred thousand files does not hold the window either; the
// rest follow as the user-interface thread comes back to its events. The
// files named in `selected` are selected as their rows come.
constexpr std::size_t RowsAtOnce = 2000;

void AppendRows(int control, std::shared_ptr<const FileListing> listing,
                std::shared_ptr<const std::set<std::string>> selected, std::size_t from, quint64 fill) {
    Control* c = FindControl(control, ControlKind::FileList);
    if (c == nullptr || c->files->fill != fill) return;  // another listing took the rows
    auto* list = static_cast<QTableWidget*>(c->widget);
    const std::vector<FileListEntry>& entries = listing->entries;
    const std::size_t end = std::min(entries.size(), from + RowsAtOnce);
    list->setRowCount(int(end));
    QItemSelection rows;
    for (std::size_t at = from; at < end; ++at) {
        const FileListEntry& entry = entries[at];
        const int row = int(at);
        FileCell* name = MakeFileCell(entry.shown, entry.shown);
        name->setData(TextBytesRole, QByteArray(entry.name.data(), qsizetype(entry.name.size())));
        list->setItem(row, 0, name);
        list->setItem(row, 1, MakeFileCell(entry.sizeText, entry.size));
        list->setItem(row, 2, MakeFileCell(entry.type, entry.type));
        list->setItem(row, 3, MakeFileCell(entry.modifiedText, entry.modified));
        if (selected->count(entry.name) != 0)
            rows.select(list->model()->index(row, 0), list->model()->index(row, list->columnCount() - 1));
        if (!c->files->reveal.empty() && entry.name == c->files->reveal) {
            c->files->reveal.clear();
            list->setCurrentItem(name, QItemSelectionModel::NoUpdate);
            list->scrollToItem(name);
            list->setFocus();
        }
    }
    if (!rows.isEmpty()) list->selectionModel()->select(rows, QItemSelectionModel::Select);
    if (end < entries.size())
        QTimer::singleShot(0, list, [control, listing, selected, end, fill] {
            AppendRows(control, listing, selected, end, fill);
        });
}

// The same files in the same order: only what changed in the rows changes,
// and the selection stays as it is.
bool SameFiles(QTableWidget* list, const FileListState& files, const std::vector<FileListEntry>& entries) {
    if (files.sortColumn != 0 || !files.sortAscending || list->rowCount() != int(entries.size())) return false;
    for (int row = 0; row < list->rowCount(); ++row)
        if (CellText(list->item(row, 0)) != entries[std::size_t(row)].name) return false;
    return true;
}

void UpdateCell(QTableWidget* list, int row, int column, const QString& text, const QVariant& key) {
    QTableWidgetItem* cell = list->item(row, column);
    if (cell == nullptr) {
        list->setItem(row, column, MakeFileCell(text, key));
    } else if (cell->text() != text || cell->data(SortKeyRole) != key) {
        cell->setText(text);
        cell->setData(SortKeyRole, key);
    }
}

void ApplyListing(int control, std::shared_ptr<const FileListing> read) {
    Control* c = FindControl(control, ControlKind::FileList);
    if (c == nullptr) return;
    const FileListing& listing = *read;
    auto* list = static_cast<QTableWidget*>(c->widget);
    FileListState& files = *c->files;
    files.reading.erase(listing.folder);
    if (listing.folder != files.folder) {
        // A folder no longer shown: what was read of it is old news.
        if (listing.watch >= 0 && listing.watch != files.watch && files.reading.count(listing.folder) == 0 &&
            files.watcher)
            inotify_rm_watch(files.watcher->descriptor, listing.watch);
        return;
    }
    if (listing.watch != files.watch) {
        Unwatch(files);
        files.watch = listing.watch;
    }
    if (files.shownFolder == files.folder && SameFiles(list, files, listing.entries)) {
        for (int row = 0; row < list->rowCount(); ++row) {
            const FileListEntry& entry = listing.entries[std::size_t(row)];
            UpdateCell(list, row, 1, entry.sizeText, entry.size);
            UpdateCell(list, row, 2, entry.type, entry.type);
            UpdateCell(list, row, 3, entry.modifiedText, entry.modified);
        }
    } else {
        // A listing afresh, sorted by name; the files still there stay selected.
        auto selected = std::make_shared<std::set<std::string>>();
        if (!files.reveal.empty()) selected->insert(files.reveal);
        if (files.shownFolder == files.folder)
            for (const QModelIndex& row : list->selectionModel()->selectedRows())
                selected->insert(CellText(list->item(row.row(), 0)));
        list->clearSelection();
        list->setRowCount(0);
        files.sortColumn = 0;
        files.sortAscending = true;
        list->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
        AppendRows(control, read, selected, 0, ++files.fill);
    }
    files.shownFolder = files.folder;
    files.lastListing = read;
    files.lastRead = std::chrono::steady_clock::now();
    if (files.stale) StartListing(control, false);
}

void StartWatcher(int control, QTableWidget* list, FileListState& files) {
    auto watcher = std::make_shared<InotifyDescriptor>();
    watcher->descriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watcher->descriptor < 0) return;
    files.watcher = watcher;
    auto* notifier = new QSocketNotifier(watcher->descriptor, QSocketNotifier::Read, list);
    QObject::connect(notifier, &QSocketNotifier::activated, list, [control] {
        Control* c = FindControl(control, ControlKind::FileList);
        if (c == nullptr || !c->files->watcher) return;
        FileListState& state = *c->files;
        // Read every change that waits, then list once, in turn.
        alignas(inotify_event) char buffer[4096];
        bool changed = false;
        for (;;) {
            const ssize_t got = read(state.watcher->descriptor, buffer, sizeof buffer);
            if (got <= 0) break;
            for (ssize_t at = 0; at < got;) {
                const auto* change = reinterpret_cast<const inotify_event*>(buffer + at);
                if (change->wd == state.watch && state.watch >= 0) changed = true;
                at += ssize_t(sizeof(inotify_event) + change->len);
            }
        }
        if (changed) StartListing(control, false);
    });
}

}  // namespace

// ---- the folder tree ----------------------------------------------------------------

void CreateFolderTreeWidget(int control, int x, int y, int width, int height) {
    auto* tree = new FolderTreeWidget(control, CurrentParent());
    tree->setGeometry(x, y, width, height);
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setRootIsDecorated(true);
    tree->setItemsExpandable(true);
    tree->setUniformRowHeights(true);
    tree->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* style = new TreeLinesStyle;
    style->setParent(tree);
    tree->setStyle(style);

    auto* computer = new QTreeWidgetItem(tree, QStringList{QStringLiteral("Computer")});
    computer->setData(0, PathRole, QString());
    computer->setData(0, ReadRole, int(Read));
    CheckTopFolder(AddFolderItem(computer, QStringLiteral("/"), "/", -1));
    // The documents folder is the user's own, on a local disk: looked at here.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) {
        const QString path = QDir(documents).absolutePath();
        const QByteArray bytes = QFile::encodeName(path == "/" ? path : path + "/");
        CheckTopFolder(AddFolderItem(computer, QDir(path).dirName(), bytes.toStdString(), -1));
    }
    computer->setExpanded(true);

    // Opened anew, a folder read before is read again: the tree shows the
    // subfolders made since without being rebuilt.
    QObject::connect(tree, &QTreeWidget::itemExpanded, tree, [](QTreeWidgetItem* item) {
        ReadSubfolders(item);
        ReadSubfolders(item, true);
    });
    QObject::connect(tree, &QTreeWidget::itemSelectionChanged, tree,
                     [control] { QueueEvent(EventKind::TreeEvent, control); });
    AddControl(control, ControlKind::FolderTree, tree);
    tree->show();
}

std::string FolderTreeText(QTreeWidget* tree) {
    const QList<QTreeWidgetItem*> selected = tree->selectedItems();
    if (selected.isEmpty()) return std::string();
    return ItemPath(selected.front());
}

// ---- the report lists -------------------------------------------------------------------

void SetUpReportList(QTableView* list, int x, int y, int width, int height) {
    list->setGeometry(x, y, width, height);
    list->verticalHeader()->hide();
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list->verticalHeader()->setMinimumSectionSize(1);
    list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 4);
    list->horizontalHeader()->setHighlightSections(false);
    list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list->horizontalHeader()->setStretchLastSection(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setTabKeyNavigation(false);  // Tab leaves the list, to the next control
    list->setWordWrap(false);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
}

// ---- the file list ------------------------------------------------------------------

void CreateFileListWidget(int control, int x, int y, int width, int height) {
    auto* list = new QTableWidget(CurrentParent());
    SetUpReportList(list, x, y, width, height);
    list->setColumnCount(4);
    list->setHorizontalHeaderLabels({"Name", "Size", "Type", "Modified"});
    for (int column = 0; column < 4; ++column) list->setColumnWidth(column, 100);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setShowGrid(false);
    list->horizontalHeader()->setSectionsMovable(true);
    list->horizontalHeader()->setSectionsClickable(true);
    list->horizontalHeader()->setSortIndicatorShown(true);
    list->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    // The selection stays as visible when the list does not have the focus.
    QPalette palette = list->palette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    list->setPalette(palette);

    AddControl(control, ControlKind::FileList, list);
    Control* c = FindControl(control);
    c->files = new FileListState;
    StartWatcher(control, list, *c->files);
    QObject::connect(list->horizontalHeader(), &QHeaderView::sectionClicked, list, [control](int column) {
        if (Control* c = FindControl(control, ControlKind::FileList)) SortFileList(*c, column);
    });
    list->show();
}

void SortFileList(Control& control, int column) {
    auto* list = static_cast<QTableWidget*>(control.widget);
    FileListState& files = *control.files;
    if (column < 0 || column >= list->columnCount()) return;
    files.sortAscending = column == files.sortColumn ? !files.sortAscending : true;
    files.sortColumn = column;
    const Qt::SortOrder order = files.sortAscending ? Qt::AscendingOrder : Qt::DescendingOrder;
    list->sortItems(column, order);
    list->horizontalHeader()->setSortIndicator(column, order);
}

void ReleaseFolderTree() { TreeItems.clear(); }

InotifyDescriptor::~InotifyDescriptor() {
    if (descriptor >= 0) close(descriptor);
}

void ReleaseFileList(Control& control) {
    if (control.files == nullptr) return;
    Unwatch(*control.files);
    delete control.files;
    control.files = nullptr;
}

}  // namespace tk::qt

namespace tk {

using namespace tk::qt;

void SetFileListFolder(int control, const std::string& folder) {
    OnUi([&] {
        Control* c = FindControl(control, ControlKind::FileList);
        if (c == nullptr) return;
        auto* list = static_cast<QTableWidget*>(c->widget);
        FileListState& files = *c->files;
        std::string path = folder;
        if (!path.empty() && path.back() != '/') path += '/';
        // Every setting lists the folder afresh and clears the selection. The
        // entries of another folder go at once; those of the same folder stay
        // until the new listing replaces them.
        list->clearSelection();
        if (path != files.folder || path.empty()) {
            ++files.fill;  // rows of the folder before stop coming
            list->setRowCount(0);
            files.shownFolder.clear();
            files.lastListing.reset();
            files.sortColumn = 0;
            files.sortAscending = true;
            list->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
        }
        files.folder = path;
        files.stale = false;
        files.reveal.clear();
        if (path.empty()) {
            Unwatch(files);
            return;
        }
        StartListing(control, true);
    });
}

void RevealTreeFolder(int control, const std::string& folder) {
    OnUi([&] {
        std::string wanted = folder;
        if (!wanted.empty() && wanted.back() != '/') wanted += '/';
        PendingReveal = Reveal{control, wanted};
        ContinueReveal();
    });
}

void SelectFileListEntry(int control, const std::string& name) {
    OnUi([&] {
        Control* c = FindControl(control, ControlKind::FileList);
        if (c == nullptr || name.empty()) return;
        auto* list = static_cast<QTableWidget*>(c->widget);
        c->files->reveal = name;
        for (int row = 0; row < list->rowCount(); ++row) {
            if (CellText(list->item(row, 0)) != name) continue;
            list->selectionModel()->select(list->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
            list->setCurrentItem(list->item(row, 0), QItemSelectionModel::NoUpdate);
            list->scrollToItem(list->item(row, 0));
            list->setFocus();
            c->files->reveal.clear();
            return;
        }
    });
}

int CountListItems(int control) {
    return OnUi([&] {
        QTableView* list = ListOf(control);
        return list == nullptr ? 0 : list->model()->rowCount();
    });
}

bool IsListItemSelected(int control, int item) {
    return OnUi([&] {
        QTableView* list = ListOf(control);
        if (list == nullptr || item < 0 || item >= list->model()->rowCount()) return false;
        return list->selectionModel()->isSelected(list->model()->index(item, 0));
    });
}

std::vector<int> SelectedListItems(int control) {
    return OnUi([&] {
        std::vector<int> rows;
        QTableView* list = ListOf(control);
        if (list == nullptr) return rows;
        // The selection is kept as ranges of rows.
        for (const QItemSelectionRange& range : list->selectionModel()->selection()) {
            for (int row = range.top(); row <= range.bottom(); ++row) rows.push_back(row);
        }
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        return rows;
    });
}

std::string GetListItemText(int control, int item, int column) {
    if (column == 0)
        if (std::optional<std::string> copied = CopiedFirstColumnText(control, item)) return *copied;
    return OnUi([&] {
        if (TaskRowsModel* rows = TaskRowsOf(control)) return rows->Text(item, column);
        QTableWidget* list = FileListOf(control);
        return CellText(list == nullptr ? nullptr : list->item(item, column));
    });
}

void ClearListItems(int control) {
    OnUi([&] {
        if (QTableView* list = ListOf(control)) {
            list->clearSelection();
            if (TaskRowsModel* rows = TaskRowsOf(control))
                rows->Clear();
            else
                static_cast<QTableWidget*>(list)->setRowCount(0);
        }
    });
}

void RemoveListItem(int control, int item) {
    OnUi([&] {
        if (TaskRowsModel* rows = TaskRowsOf(control)) {
            rows->Remove(item);
            return;
        }
        QTableWidget* list = FileListOf(control);
        if (list != nullptr && item >= 0 && item < list->rowCount()) list->removeRow(item);
    });
}

// ---- for the driver ---------------------------------------------------------------------

namespace drive {

bool SelectTreeFolder(int control, const std::string& path) {
    Control* c = FindControl(control, ControlKind::FolderTree);
    if (c == nullptr) return false;
    auto* tree = static_cast<QTreeWidget*>(c->widget);
    QTreeWidgetItem* computer = tree->topLevelItem(0);
    if (computer == nullptr) return false;
    QTreeWidgetItem* target = computer;
    std::string wanted = path;
    if (!wanted.empty()) {
        if (wanted.back() != '/') wanted += '/';
        target = TopFolderOf(computer, wanted);
        if (target == nullptr) return false;
        while (ItemPath(target) != wanted) {
            // Opens the folder as the user does, and waits (serving events)
            // for its read, a minute at most.
            target->setExpanded(true);
            ReadSubfolders(target);
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (target->data(0, ReadRole).toInt() != Read && std::chrono::steady_clock::now() < end) {
                ServeRequests();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            target = NextOnTheWay(target, wanted);
            if (target == nullptr) return false;
        }
    }
    SelectTreeItem(control, tree, target);
    return true;
}

void RightClickTree(int control) {
    Control* c = FindControl(control, ControlKind::FolderTree);
    if (c == nullptr) return;
    auto* tree = static_cast<QTreeWidget*>(c->widget);
    QTreeWidgetItem* item = tree->currentItem() != nullptr ? tree->currentItem() : tree->topLevelItem(0);
    const QPointF at = item != nullptr ? QPointF(tree->visualItemRect(item).center()) : QPointF(1, 1);
    const QPointF global = tree->viewport()->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &press);
    QApplication::sendEvent(tree->viewport(), &release);
}

void SelectListItem(int control, int item, bool selected) {
    QTableView* list = ListOf(control);
    if (list == nullptr || item < 0 || item >= list->model()->rowCount()) return;
    // A click in a list of one selectable row replaces the selection; in a
    // list of several, a control-click adds the row to it or takes it out.
    QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::Rows;
    if (!selected)
        flags |= QItemSelectionModel::Deselect;
    else if (list->selectionMode() == QAbstractItemView::SingleSelection)
        flags |= QItemSelectionModel::ClearAndSelect;
    else
        flags |= QItemSelectionModel::Select;
    list->selectionModel()->setCurrentIndex(list->model()->index(item, 0), flags);
}

void ClickListHeader(int control, int column) {
    QTableView* list = ListOf(control);
    if (list == nullptr || column < 0 || column >= list->model()->columnCount()) return;
    emit list->horizontalHeader()->sectionClicked(column);
}

bool IsListItemChecked(int control, int item) {
    TaskRowsModel* rows = TaskRowsOf(control);
    return rows != nullptr && rows->Checked(item);
}

std::string ShownListItemText(int control, int item, int column) {
    QTableView* list = ListOf(control);
    if (list == nullptr) return std::string();
    const QModelIndex cell = list->model()->index(item, column);
    return cell.isValid() ? ToUtf8(cell.data(Qt::DisplayRole).toString()) : std::string();
}

int FirstVisibleListItem(int control) {
    QTableView* list = ListOf(control);
    if (list == nullptr || list->model()->rowCount() == 0) return 0;
    list->doItemsLayout();
    const int row = list->rowAt(0);
    return row < 0 ? 0 : row;
}

std::string GetListColumnTitle(int control, int column) {
    QTableView* list = ListOf(control);
    if (list == nullptr || column < 0 || column >= list->model()->columnCount()) return std::string();
    return ToUtf8(list->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
}

int GetListColumnWidth(int control, int column) {
    QTableView* list = ListOf(control);
    if (list == nullptr || column < 0 || column >= list->model()->columnCount()) return 0;
    return list->columnWidth(column);
}

}  // namespace drive
}  // namespace tk
