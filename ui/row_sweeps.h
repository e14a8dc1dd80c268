// Work over every task row that a list of a million rows would make too
// long for one go on the user-interface thread (copying, saving). It is done
// in slices: each takes the rows it can in about 20 ms (32,768 at most), and
// the next comes at a notice, after the window has served what waits (a
// paint, a key, a close). A short list is gone through within the call.
//
// One sweep at a time: a new one replaces one under way, which is dropped
// without its `finish`. When the rows are replaced or removed meanwhile, the
// sweep ends there unfinished.
#pragma once

#include <functional>

// The detail of the notice (to TaskList) that the next slice is due.
constexpr int RowSweepNotice = 3;

// Calls `eachRow` for row 0, 1, … up to the last row or until it returns
// false, then `finish`: with true when it went through (or was stopped by
// `eachRow`), false when the rows changed under it.
void SweepTaskRows(std::function<bool(int row)> eachRow, std::function<void(bool whole)> finish);
// At the notice: the next slice.
void ContinueRowSweep();
// The rows are replaced, emptied or one removed: a sweep under way ends.
void NoteTaskRowsChanged();
// Whether a sweep is under way.
bool IsSweepingRows();
