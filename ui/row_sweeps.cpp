// Sweeps over the task rows in slices.
#include "ui/row_sweeps.h"

#include <chrono>
#include <memory>
#include <utility>

#include "platform/toolkit.h"
#include "ui/main_window.h"

namespace {

// A slice ends after this long, or at the latest after MostRowsInASlice rows
// (a list longer than that is always gone through in slices).
constexpr auto SliceTime = std::chrono::milliseconds(20);
constexpr int MostRowsInASlice = 32768;
// The clock is read once in this many rows.
constexpr int RowsBetweenClockReads = 256;

struct Sweep {
    std::function<bool(int)> eachRow;
    std::function<void(bool)> finish;
    int next = 0;
    int rows = 0;  // the count at the start; a change ends the sweep
    bool noticePosted = false;
    bool sliced = false;     // went on at a notice at least once
    bool finishing = false;  // every row is done; `finish` comes at the next notice
};

std::unique_ptr<Sweep> current;

void End(bool whole)
{
    std::unique_ptr<Sweep> ended = std::move(current);
    if (ended != nullptr) {
        ended->finish(whole);
    }
}

// Runs rows until the slice's time is up; true when the sweep is done.
bool RunSlice(Sweep& sweep)
{
    const auto deadline = std::chrono::steady_clock::now() + SliceTime;
    const int last = sweep.next + MostRowsInASlice;
    while (sweep.next < sweep.rows) {
        for (int k = 0; k < RowsBetweenClockReads && sweep.next < sweep.rows; ++k) {
            if (!sweep.eachRow(sweep.next++)) {
                return true;
            }
        }
        if (sweep.next >= last || std::chrono::steady_clock::now() >= deadline) {
            return sweep.next >= sweep.rows;
        }
    }
    return true;
}

void Step()
{
    Sweep& sweep = *current;
    if (tk::CountListItems(TaskList) != sweep.rows) {
        End(false);
        return;
    }
    if (sweep.finishing) {
        End(true);
        return;
    }
    if (RunSlice(sweep)) {
        if (!sweep.sliced) {
            End(true);
            return;
        }
        // What `finish` does with the rows (a clipboard text of a million
        // rows, say) is an event of its own, after the last slice.
        sweep.finishing = true;
    }
    sweep.sliced = true;
    if (!sweep.noticePosted) {
        sweep.noticePosted = true;
        tk::PostEvent(tk::Event{tk::EventKind::Notice, TaskList, RowSweepNotice});
    }
}

}  // namespace

void SweepTaskRows(std::function<bool(int row)> eachRow, std::function<void(bool whole)> finish)
{
    current = std::make_unique<Sweep>();  // one under way is dropped unsaid
    current->eachRow = std::move(eachRow);
    current->finish = std::move(finish);
    current->rows = tk::CountListItems(TaskList);
    Step();
}

void ContinueRowSweep()
{
    if (current == nullptr) {
        return;  // the notice of a sweep that has ended since
    }
    current->noticePosted = false;
    Step();
}

void NoteTaskRowsChanged()
{
    End(false);
}

bool IsSweepingRows()
{
    return current != nullptr;
}
