// The task list of the Qt backend: a table view over a model of our own that
// keeps the rows in one store (task_rows_qt.h), the repaints held for a
// display frame, the first column for other threads, and the task list's
// operations of the toolkit.
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPointer>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "platform/qt/qt_backend.h"
#include "platform/qt/task_rows_qt.h"
#include "platform/text_units.h"
#include "platform/toolkit_extras.h"

namespace tk::qt {
namespace {

// Each row's state byte keeps the check in bit 0 and the mark in the bits above it. For example, a
// checked row with a mark of value 2 holds 2 << 1 | 1 = 5.
constexpr std::uint8_t CheckBit = 1;
constexpr int MarkShift = 1;

// Text returns a reference, so for a cell out of range it hands back this string, which lasts as
// long as the program.
const std::string NoText;

// The stores of the task lists, for other threads' reads of the first column.
std::mutex storesLock;
// Keyed by control number. Each entry is a shared_ptr, so a reader on another thread that has
// taken a copy keeps the store alive after its model is destroyed.
std::map<int, std::shared_ptr<TaskRowStore>> stores;

// How many first-column writes this thread has sent without waiting that the
// user-interface thread has not done yet.
thread_local std::shared_ptr<std::atomic<int>> postedFirstColumnWrites;

QColor ColourOf(Rgb rgb) { return QColor(rgb.red, rgb.green, rgb.blue); }

// Rows replaced or cleared in the millions are let go on a thread of their
// own: freeing a million texts would hold the window for a good part of a
// second. The memory they took goes back to the system, so that loading
// one large list after another does not leave the process ever larger.
template <typename T>
void LetGo(T&& old) {
    // Below 50000 elements this returns without moving anything, and `old` is freed with its owner
    // as usual. Only large containers are moved away.
    if (old.size() < 50000) return;
    // The capture moves the container out at once and leaves the caller's empty. The thread is
    // detached and nothing waits for it.
    std::thread([gone = std::move(old)]() mutable {
        // Swapping with an empty temporary frees the elements here, on the detached thread.
        T().swap(gone);
#ifdef __GLIBC__
        // glibc's malloc_trim hands the heap's free memory back to the system.
        malloc_trim(0);
#endif
    }).detach();
}

// The task list draws its grid over the whole list: below the last row the
// row lines go on at the row height, and the column lines run to the bottom.
class GridTableView : public QTableView {
public:
    using QTableView::QTableView;

protected:
    void paintEvent(QPaintEvent* event) override {
        QTableView::paintEvent(event);
        // With no model or no columns there is nothing to extend.
        const int columns = model() == nullptr ? 0 : model()->columnCount();
        if (!showGrid() || columns == 0) return;
        // The extra lines assume every row has the default height, which is what SetUpReportList
        // sets up.
        const int step = verticalHeader()->defaultSectionSize();
        const int rows = model()->rowCount();
        // `top` is the bottom edge of the last row, or 0 for an empty list. For example, a last
        // row at y 40 that is 20 high gives top 60, and the first extra line is drawn at 60 + 20 -
        // 1 = 79, the last pixel of the first row past the end.
        const int top = rows == 0 ? 0 : rowViewportPosition(rows - 1) + rowHeight(rows - 1);
        const int bottom = viewport()->height();
        // When the rows already fill the viewport, the base class has drawn everything.
        if (step <= 0 || top >= bottom) return;
        // The row lines stop at the right edge of the last column.
        const int right = columnViewportPosition(columns - 1) + columnWidth(columns - 1);
        QPainter painter(viewport());
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        // The pen takes the style's grid colour and the view's grid style, so the extra lines
        // match the grid QTableView draws itself.
        const int gridHint = style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this);
        painter.setPen(QPen(QColor::fromRgba(static_cast<QRgb>(gridHint)), 0, gridStyle()));
        // Each line sits on the last pixel of a phantom row, one step below the one before.
        for (int y = top + step - 1; y < bottom; y += step) painter.drawLine(0, y, right - 1, y);
        for (int column = 0; column < columns; ++column) {
            const int x = columnViewportPosition(column) + columnWidth(column) - 1;
            painter.drawLine(x, top, x, bottom);
        }
    }
};

}  // namespace

// ---- the model ------------------------------------------------------------------------------

TaskRowsModel::TaskRowsModel(int control, QObject* parent)
    : QAbstractTableModel(parent), control_(control), store_(std::make_shared<TaskRowStore>()) {
    // Registering under storesLock replaces any earlier store kept for the same control number.
    std::lock_guard<std::mutex> hold(storesLock);
    stores[control] = store_;
}

TaskRowsModel::~TaskRowsModel() {
    {
        std::lock_guard<std::mutex> hold(storesLock);
        auto found = stores.find(control_);
        // The entry is erased only if it is still this model's store, so a newer model registered
        // under the same number keeps its own.
        if (found != stores.end() && found->second == store_) stores.erase(found);
    }
    // The cells are moved under the store's lock, so another thread reading the first column never
    // sees them halfway through the move.
    std::lock_guard<std::mutex> hold(store_->lock);
    LetGo(std::move(store_->cells));
}

int TaskRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Rows(); }

int TaskRowsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Columns(); }

// Reads in this model take no lock. Its writes take the lock, which keeps them apart from other
// threads' reads of the store.
QVariant TaskRowsModel::data(const QModelIndex& index, int role) const {
    const int row = index.row(), column = index.column();
    if (!index.isValid() || !HasRow(row) || column < 0 || column >= Columns()) return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return FromUtf8(VisibleText(Text(row, column)));
    case Qt::CheckStateRole:
        if (column != 0) return QVariant();
        // Only the first column carries a check box.
        return Checked(row) ? Qt::Checked : Qt::Unchecked;
    case Qt::BackgroundRole: {
        const RowMark mark = Mark(row);
        if (mark == RowMark::None) return QVariant();
        // A mark colours the background of every cell in the row. Its icon and accessible name go
        // in the second column only.
        return QBrush(ColourOf(LookOf(mark).background));
    }
    case Qt::DecorationRole: {
        const RowMark mark = Mark(row);
        if (column != 1 || mark == RowMark::None) return QVariant();
        return RowMarkIcon(mark);
    }
    case Qt::AccessibleDescriptionRole: {
        const RowMark mark = Mark(row);
        if (column != 1 || mark == RowMark::None) return QVariant();
        return QString::fromUtf8(LookOf(mark).name);
    }
    case Qt::ToolTipRole: {
        // An empty tip means no tooltip at all.
        const std::string tip = Tip(row, column);
        if (tip.empty()) return QVariant();
        return FromUtf8(tip);
    }
    default:
        return QVariant();
    }
}

bool TaskRowsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Only a change of check in the first column is accepted. SetChecked signals the change
    // itself.
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != 0 || !HasRow(index.row())) return false;
    SetChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags TaskRowsModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // No cell is editable; only the first column's check can be changed.
    if (index.column() == 0) flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant TaskRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // titles_ holds one title per column, added by AddColumn.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < titles_.size())
        return titles_[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

void TaskRowsModel::AddColumn(const QString& title) {
    // Columns() is read before the store changes, so `column` is the index of the new column.
    const int column = Columns();
    beginInsertColumns(QModelIndex(), column, column);
    {
        std::lock_guard<std::mutex> hold(store_->lock);
        const int rows = store_->Rows();
        std::vector<std::string> cells;
        // The cells lie row after row, `column` to a row, so a new column needs every row laid out
        // again. For example, two rows of two columns [a0 a1 b0 b1] become [a0 a1 "" b0 b1 ""].
        cells.reserve(std::size_t(rows) * std::size_t(column + 1));
        for (int row = 0; row < rows; ++row) {
            for (int at = 0; at < column; ++at)
                cells.push_back(std::move(store_->cells[std::size_t(row) * std::size_t(column) + std::size_t(at)]));
            cells.emplace_back();
        }
        store_->cells.swap(cells);
        store_->columns = column + 1;
        // A row's tips are resized only if that row has any, so tips stay one per column.
        for (auto& tips : store_->tips)
            if (tips) tips->resize(std::size_t(column + 1));
    }
    titles_.push_back(title);
    endInsertColumns();
}

// The reference points into the store and is invalidated by any later write that reallocates the
// cells.
const std::string& TaskRowsModel::Text(int row, int column) const {
    if (!HasRow(row) || column < 0 || column >= Columns()) return NoText;
    return store_->cells[std::size_t(row) * std::size_t(Columns()) + std::size_t(column)];
}

bool TaskRowsModel::SetText(int row, int column, const std::string& text) {
    if (!HasRow(row) || column < 0 || column >= Columns()) return false;
    {
        std::lock_guard<std::mutex> hold(store_->lock);
        // Only the write is locked. The signal is sent after the lock is released.
        store_->cells[std::size_t(row) * std::size_t(Columns()) + std::size_t(column)] = text;
    }
    const QModelIndex cell = index(row, column);
    emit dataChanged(cell, cell, {Qt::DisplayRole});
    return true;
}

void TaskRowsModel::Append(std::vector<std::string> cells) {
    // With no columns the row is dropped. Otherwise the texts are padded with empty ones, or cut,
    // to one per column.
    if (Columns() == 0) return;
    cells.resize(std::size_t(Columns()));
    const int row = Rows();
    beginInsertRows(QModelIndex(), row, row);
    {
        std::lock_guard<std::mutex> hold(store_->lock);
        for (std::string& cell : cells) store_->cells.push_back(std::move(cell));
        // A new row starts unchecked, with no mark and no tips.
        store_->states.push_back(0);
        store_->tips.emplace_back();
    }
    endInsertRows();
}

void TaskRowsModel::Replace(std::vector<std::string> cells) {
    // The max with 1 avoids a division by zero. With no columns every cell is dropped and the list
    // becomes empty.
    const std::size_t columns = std::size_t(std::max(Columns(), 1));
    if (Columns() == 0) cells.clear();
    // The cells are padded with empty texts to whole rows. For example, 7 cells in 3 columns
    // become 9 cells, or 3 rows.
    cells.resize((cells.size() + columns - 1) / columns * columns);
    const std::size_t rows = cells.size() / columns;
    std::vector<std::string> oldCells;
    std::vector<std::unique_ptr<std::vector<std::string>>> oldTips;
    beginResetModel();
    {
        std::lock_guard<std::mutex> hold(store_->lock);
        // The old rows are swapped out under the lock and let go only after endResetModel. A large
        // free then happens outside the lock, after the views have let go of the old rows.
        oldCells.swap(store_->cells);
        oldTips.swap(store_->tips);
        store_->cells = std::move(cells);
        // Every check and mark is cleared along with the texts.
        store_->states.assign(rows, 0);
        store_->tips.resize(rows);
    }
    endResetModel();
    LetGo(std::move(oldCells));
    LetGo(std::move(oldTips));
}

void TaskRowsModel::Remove(int row) {
    if (!HasRow(row)) return;
    beginRemoveRows(QModelIndex(), row, row);
    {
        std::lock_guard<std::mutex> hold(store_->lock);
        // The row's cells run from row * Columns() for Columns() elements.
        const auto first = store_->cells.begin() + std::ptrdiff_t(row) * Columns();
        store_->cells.erase(first, first + Columns());
        store_->states.erase(store_->states.begin() + row);
        store_->tips.erase(store_->tips.begin() + row);
    }
    endRemoveRows();
}

bool TaskRowsModel::Checked(int row) const { return HasRow(row) && (store_->states[std::size_t(row)] & CheckBit) != 0; }

void TaskRowsModel::SetChecked(int row, bool checked) {
    // Returning early when the check is unchanged makes the XOR below always flip the bit the
    // right way.
    if (!HasRow(row) || Checked(row) == checked) return;
    {
        std::lock_guard<std::mutex> hold(store_->lock);
        store_->states[std::size_t(row)] ^= CheckBit;
    }
    const QModelIndex cell = index(row, 0);
    emit dataChanged(cell, cell, {Qt::CheckStateRole});
}

RowMark TaskRowsModel::Mark(int row) const {
    return HasRow(row) ? static_cast<RowMark>(store_->states[std::size_t(row)] >> MarkShift) : RowMark::None;
}

void TaskRowsModel::SetMark(int row, RowMark mark) {
    if (!HasRow(row) || Mark(row) == mark) return;
    {
        std::lock_guard<std::mutex> hold(store_->lock);
        std::uint8_t& state = store_->states[std::size_t(row)];
        // The check bit is kept, and the mark replaces the bits above it.
        state = std::uint8_t((state & CheckBit) | (static_cast<int>(mark) << MarkShift));
    }
    // The whole row is signalled because the background covers every column.
    emit dataChanged(index(row, 0), index(row, Columns() - 1),
                     {Qt::BackgroundRole, Qt::DecorationRole, Qt::AccessibleDescriptionRole});
}

std::string TaskRowsModel::Tip(int row, int column) const {
    if (!HasRow(row) || column < 0 || column >= Columns()) return std::string();
    const auto& tips = store_->tips[std::size_t(row)];
    // A row that never had a tip has a null pointer and no vector of its own.
    return tips ? (*tips)[std::size_t(column)] : std::string();
}

void TaskRowsModel::SetTip(int row, int column, const std::string& tip) {
    // Setting a tip to the text it already has sends no signal.
    if (!HasRow(row) || column < 0 || column >= Columns() || Tip(row, column) == tip) return;
    {
        std::lock_guard<std::mutex> hold(store_->lock);
        auto& tips = store_->tips[std::size_t(row)];
        // A row's tip vector is made at its first tip, sized to the current number of columns.
        if (!tips) tips = std::make_unique<std::vector<std::string>>(std::size_t(Columns()));
        (*tips)[std::size_t(column)] = tip;
    }
    const QModelIndex cell = index(row, column);
    emit dataChanged(cell, cell, {Qt::ToolTipRole});
}

TaskRowsModel* TaskRowsOf(int control) {
    Control* c = FindControl(control, ControlKind::TaskList);
    // The casts rely on CreateTaskListWidget having made the widget a QTableView whose model is a
    // TaskRowsModel. The result is null when the control is missing or is not a task list.
    return c == nullptr ? nullptr : static_cast<TaskRowsModel*>(static_cast<QTableView*>(c->widget)->model());
}

// ---- repaints held for a display frame -------------------------------------------------------

// Another thread's changes of a task list are painted at most once per
// display frame: the list's updates are held from the first change until the
// frame ends, then the whole list is painted as it is then. A worker writes
// several times per file and thousands of small files pass in seconds.
namespace {
// How long a list's updates are held before it is painted.
constexpr int FrameMilliseconds = 16;
const char* const HeldProperty = "quorvilRepaintHeld";
// These are QPointers, so a list deleted while held reads as null here.
std::vector<QPointer<QWidget>> heldLists;
}  // namespace

void ShowHeldRepaints(QWidget* list) {
    if (list == nullptr || !list->property(HeldProperty).toBool()) return;
    list->setProperty(HeldProperty, false);
    // The list's entry is removed by comparing the QPointer with the raw pointer.
    heldLists.erase(std::remove(heldLists.begin(), heldLists.end(), list), heldLists.end());
    list->setUpdatesEnabled(true);  // and repaints the whole list
}

void ShowAllHeldRepaints() {
    // The loop works on a copy because ShowHeldRepaints erases from heldLists as it goes.
    const std::vector<QPointer<QWidget>> held = heldLists;
    for (const QPointer<QWidget>& list : held) ShowHeldRepaints(list.data());
    // The clear also drops the null entries left by lists deleted while held.
    heldLists.clear();
}

void HoldRepaintsForAFrame(QWidget* list) {
    // Updates are held only for another thread's requests; the user-interface thread's own changes
    // paint at once. A list already held keeps its first timer, so the hold never grows past one
    // frame. A list whose updates something else disabled is left alone, since ending the hold
    // would enable them again.
    if (!ServingOtherThread() || list == nullptr || list->property(HeldProperty).toBool() || !list->updatesEnabled())
        return;
    list->setProperty(HeldProperty, true);
    heldLists.emplace_back(list);
    list->setUpdatesEnabled(false);
    // The list is the timer's context, so the timer is dropped if the list is deleted before it
    // fires.
    QTimer::singleShot(FrameMilliseconds, list, [list] { ShowHeldRepaints(list); });
}

// ---- the first column for other threads --------------------------------------------------------

std::optional<std::string> CopiedFirstColumnText(int control, int item) {
    // A nullopt tells the caller to read by request instead. That is always the case on the
    // user-interface thread.
    if (OnUiThread()) return std::nullopt;
    // While this thread has unfinished posted first-column writes, reading the store could miss
    // them. A request, served in order behind those writes, returns the text they set.
    if (postedFirstColumnWrites && postedFirstColumnWrites->load() > 0) return std::nullopt;
    std::shared_ptr<TaskRowStore> store;
    {
        std::lock_guard<std::mutex> hold(storesLock);
        auto found = stores.find(control);
        if (found == stores.end()) return std::nullopt;
        // The copied shared_ptr keeps the store alive after storesLock is released, even if its
        // model is destroyed.
        store = found->second;
    }
    // A stopped thread's requests are refused; so are its reads here.
    std::shared_ptr<const std::atomic<bool>> stopped = CurrentThreadStopMark();
    if (stopped && stopped->load()) throw ThreadStopped{};
    std::lock_guard<std::mutex> hold(store->lock);
    // A row out of range reads as empty text, not as nullopt.
    if (item < 0 || item >= store->Rows()) return std::string();
    // The first column of a row is at row * columns.
    return store->cells[std::size_t(item) * std::size_t(store->columns)];
}

std::shared_ptr<void> NotePostedListWrite(int column) {
    // No count is kept for other columns, or on the user-interface thread, where a write runs at
    // once.
    if (column != 0 || OnUiThread()) return nullptr;
    if (!postedFirstColumnWrites) postedFirstColumnWrites = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> count = postedFirstColumnWrites;
    ++*count;
    // The deleter runs when the last copy of this pointer goes, that is when the request holding
    // it is done or refused. It holds its own reference to the counter, so it works even after
    // this thread has ended.
    return std::shared_ptr<void>(nullptr, [count](void*) { --*count; });
}

// ---- creating the list -----------------------------------------------------------------------

void CreateTaskListWidget(int control, int x, int y, int width, int height) {
    auto* list = new GridTableView(CurrentParent());
    // The model is parented to the list, so it is destroyed with it.
    list->setModel(new TaskRowsModel(control, list));
    SetUpReportList(list, x, y, width, height);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setShowGrid(true);
    list->setGridStyle(Qt::SolidLine);
    list->horizontalHeader()->setSectionsClickable(true);
    AddControl(control, ControlKind::TaskList, list);
    list->show();
}

}  // namespace tk::qt

// ---- the task list's operations ----------------------------------------------------------------

namespace tk {

using namespace tk::qt;

namespace {

QTableView* TaskViewOf(int control) {
    Control* c = FindControl(control, ControlKind::TaskList);
    return c == nullptr ? nullptr : static_cast<QTableView*>(c->widget);
}

}  // namespace

void AppendListItem(int control, const std::string& columns) {
    // Capturing by reference is fine here because OnUi waits for the work to finish.
    OnUi([&] {
        if (TaskRowsModel* rows = TaskRowsOf(control)) rows->Append(ColumnTexts(columns));
    });
}

void ReplaceListItems(int control, std::vector<std::string> cells) {
    OnUi([&] {
        QTableView* list = TaskViewOf(control);
        if (list == nullptr) return;
        list->clearSelection();
        static_cast<TaskRowsModel*>(list->model())->Replace(std::move(cells));
    });
}

void SetListItemText(int control, int item, int column, const std::string& text) {
    // Everything is captured by value because the caller does not wait. The `posted` token lives
    // in the closure and is released when the closure is destroyed, whether it ran or was refused.
    OnUiWithoutWaiting([=, posted = NotePostedListWrite(column)] {
        QTableView* list = TaskViewOf(control);
        if (list == nullptr) return;
        HoldRepaintsForAFrame(list);
        static_cast<TaskRowsModel*>(list->model())->SetText(item, column, text);
    });
}

bool SetListItemTextIf(int control, int item, int column, const std::string& text, int checkColumn,
                       const std::string& expected) {
    // One request: nothing can change the row between the test and the write.
    return OnUi([&] {
        QTableView* list = TaskViewOf(control);
        if (list == nullptr) return false;
        auto* rows = static_cast<TaskRowsModel*>(list->model());
        // The test reads the row as it is now. A checkColumn out of range reads as empty text.
        if (!rows->HasRow(item) || rows->Text(item, checkColumn) != expected) return false;
        HoldRepaintsForAFrame(list);
        // SetText returns false for a column out of range.
        return rows->SetText(item, column, text);
    });
}

void SetListItemChecked(int control, int item, bool checked) {
    // A check write is not counted by NotePostedListWrite, so CopiedFirstColumnText keeps reading
    // the store meanwhile.
    OnUiWithoutWaiting([=] {
        QTableView* list = TaskViewOf(control);
        if (list == nullptr) return;
        HoldRepaintsForAFrame(list);
        static_cast<TaskRowsModel*>(list->model())->SetChecked(item, checked);
    });
}

void ClearListItemSelection(int control, int item) {
    OnUiWithoutWaiting([=] {
        QTableView* list = TaskViewOf(control);
        // The row is checked when the request runs, since the list may have changed after it was
        // posted.
        if (list == nullptr || item < 0 || item >= list->model()->rowCount()) return;
        HoldRepaintsForAFrame(list);
        QItemSelectionModel* selection = list->selectionModel();
        // Deselect combined with Rows deselects every cell of the row.
        selection->select(list->model()->index(item, 0), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        // The current index is cleared too when it lies on that row.
        if (selection->currentIndex().isValid() && selection->currentIndex().row() == item)
            selection->clearCurrentIndex();
    });
}

}  // namespace tk
