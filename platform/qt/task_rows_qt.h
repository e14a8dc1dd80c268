// The rows of a task list: one store that the list's view reads on demand,
// a few bytes per row beyond the texts themselves, so that a list of a million
// rows is put in, cleared and scrolled through in one step each.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/toolkit.h"

namespace tk::qt {

// What the model holds. The user-interface thread alone changes it, holding
// `lock` while it does; other threads read the first column under `lock`
// (CopiedFirstColumnText) and the user-interface thread reads without it.
struct TaskRowStore {
    mutable std::mutex lock;
    int columns = 0;
    std::vector<std::string> cells;    // row by row, `columns` to a row
    std::vector<std::uint8_t> states;  // per row: bit 0 the check box, the bits above the mark
    // Per row the tooltips of its cells (one per column), none for a row without any.
    std::vector<std::unique_ptr<std::vector<std::string>>> tips;

    int Rows() const { return columns == 0 ? 0 : int(cells.size() / std::size_t(columns)); }
};

class TaskRowsModel : public QAbstractTableModel {
public:
    TaskRowsModel(int control, QObject* parent);
    ~TaskRowsModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;  // the user's check
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void AddColumn(const QString& title);
    int Rows() const { return store_->Rows(); }
    int Columns() const { return store_->columns; }
    bool HasRow(int row) const { return row >= 0 && row < Rows(); }
    // "" for a cell that does not exist.
    const std::string& Text(int row, int column) const;
    bool SetText(int row, int column, const std::string& text);  // false for a missing cell
    // One row from its cells (fewer than the columns: the rest empty).
    void Append(std::vector<std::string> cells);
    // Every row replaced by `cells`, row by row; a short last row is filled.
    void Replace(std::vector<std::string> cells);
    void Clear() { Replace({}); }
    void Remove(int row);
    bool Checked(int row) const;
    void SetChecked(int row, bool checked);
    RowMark Mark(int row) const;
    void SetMark(int row, RowMark mark);
    std::string Tip(int row, int column) const;
    void SetTip(int row, int column, const std::string& tip);

private:
    int control_;
    std::shared_ptr<TaskRowStore> store_;
    QStringList titles_;
};

// The model of a task list, or nullptr; on the user-interface thread.
TaskRowsModel* TaskRowsOf(int control);
// The picture of a row mark, drawn in front of its Results cell.
QIcon RowMarkIcon(RowMark mark);

}  // namespace tk::qt
