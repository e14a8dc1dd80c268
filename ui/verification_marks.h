// The marks of a verifying run: what each row of a checksum file's entries
// is expected to give, the tick, cross or sign each row gets beside its
// result, and the summary at the run's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/toolkit.h"
#include "ui/checksum_files.h"

// The detail of the notice (to TaskList) that a verifying run has ended: its
// summary is shown.
constexpr int VerificationEndedNotice = 0;

// What a verifying run keeps beside each row's entry, in 8 bytes a row.
struct VerificationRowState {
    std::uint32_t firstOfFile = 0;  // the first row of the same path and algorithm
    tk::RowMark mark = tk::RowMark::None;
    bool shared = false;  // a later row names the same file under the same algorithm
    bool done = false;    // has its result in this run
};
using VerificationRows = std::vector<VerificationRowState>;
// Which rows name the same file under the same algorithm (a file named twice
// is read once). From any thread: a list of a million entries takes a
// while, so it is made where the list is read.
VerificationRows IndexVerificationRows(const ChecksumEntries& entries);

// The rows now hold these entries of the checksum file `listName`, in order;
// `problems` lines of it were not understood (the summary names them when
// it is given them). `rows`, when given, is IndexVerificationRows(entries).
void BeginVerification(const std::string& listName, ChecksumEntries entries, std::size_t problems);
void BeginVerification(const std::string& listName, ChecksumEntries entries,
                       const std::vector<ChecksumProblem>& problems, VerificationRows rows = {});
// Whether the entries are of more than one algorithm.
bool IsMixedList(const ChecksumEntries& entries);
// Whether the rows hold a checksum file's entries (verification rows).
bool IsVerifyingRows();
// A run starts: every entry is unchecked again.
void ClearVerificationMarks();
// The rows no longer hold a checksum file's entries ("Next", abort).
void ForgetVerification();
// From the worker thread: a row is taken up, a row has its result, the run
// went past its last row.
void NoteRowStarted(int row);
// From the worker thread: how a row that still holds `path` is checked. A
// verifying row is hashed with its entry's algorithm, whatever option is
// checked; when an earlier row of this run named the same file under the
// same algorithm, its result is the row's too (`known`), and the file is not
// read again.
struct RowCheck {
    bool verifying = false;
    ChecksumAlgorithm algorithm = ChecksumAlgorithm::Unknown;
    bool known = false;
    std::string result;
};
RowCheck CheckOfRow(int row, const std::string& path);
// From a verifying run's workers: the number of rows the entries fill, and
// row `row`'s path ("" past them, or when the rows hold no entries).
int CountVerificationRows();
std::string VerificationRowPath(int row);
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
// not understood, the first of them with their numbers and reasons. A run
// that left an entry unchecked says so first; a list of several algorithms
// is said to be mixed, with its algorithms.
std::string VerificationSummary();

// Whether the last verifying run found a fault: an entry that did not match,
// was missing, could not be read or was not checked.
bool VerificationFoundFaults();
// The algorithm of row `row`'s entry ("SHA256"), while the rows hold a
// checksum file's entries and the row still holds `path`; "" otherwise.
std::string RowAlgorithmName(int row, const std::string& path);

// Row `row` has been removed from the rows: its entry goes with it.
void ForgetVerificationRow(int row);
