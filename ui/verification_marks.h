// The marks of a verifying run: what each row of a checksum file's entries
// is expected to give, the tick, cross or sign each row gets beside its
// result, and the summary at the run's end.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/toolkit.h"
#include "ui/checksum_files.h"

// The detail of the notice (to TaskList) that a verifying run has ended: its
// summary is shown.
constexpr int VerificationEndedNotice = 0;

// The rows now hold these entries of the checksum file `listName`, in order;
// `problems` lines of it were not understood.
void BeginVerification(const std::string& listName, const std::vector<ChecksumEntry>& entries,
                       std::size_t problems);
// Whether the rows hold a checksum file's entries (verification rows).
bool IsVerifyingRows();
// A run starts: every entry is unchecked again.
void ClearVerificationMarks();
// The rows no longer hold a checksum file's entries ("Next", abort).
void ForgetVerification();
// From the worker thread: a row is taken up, a row has its result, the run
// went past its last row.
void NoteRowStarted(int row);
// What the row shows beside its result: the Results cell's tooltip and, in a
// verifying run, its mark. Written with the result, and only where the row
// still holds `path`.
struct RowOutcome {
    std::string tip;
    bool marked = false;
    tk::RowMark mark = tk::RowMark::None;
};
RowOutcome NoteRowResult(int row, const std::string& path, const std::string& result);
void NoteRunEnded();

// The summary of the last verifying run: how many entries matched, did not
// match, were missing, could not be read or were not checked, and the lines
// not understood. A run that left an entry unchecked says so first.
std::string VerificationSummary();

// Whether the last verifying run found a fault: an entry that did not match,
// was missing, could not be read or was not checked.
bool VerificationFoundFaults();
// Row `row` has been removed from the rows: its entry goes with it.
void ForgetVerificationRow(int row);
