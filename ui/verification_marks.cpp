// The marks of a verifying run.
//
// A verifying run is an ordinary run of the worker over rows that came from a
// checksum file; what each row is expected to give is kept here, by row, with
// the row's path. The worker tells each result (NoteRowResult), and the row
// is marked only while it still holds the path the entry named: "Next" or a
// drop may have replaced the rows meanwhile. The record is shared by the
// user-interface thread and the worker, so it has a lock; no toolkit call is
// made while it is held.
#include "ui/verification_marks.h"

#include <mutex>

#include "platform/file_writing.h"
#include "ui/main_window.h"

namespace {

struct ExpectedRow {
    std::string path;
    std::string digest;
    tk::RowMark mark;
};

struct Verification {
    std::mutex lock;
    bool active = false;
    std::string listName;  // the checksum file's name, for the summary
    std::vector<ExpectedRow> rows;
    std::size_t problems = 0;  // lines not understood
} verification;

std::string Counted(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

void BeginVerification(const std::string& listName, const std::vector<ChecksumEntry>& entries,
                       std::size_t problems)
{
    std::lock_guard<std::mutex> hold(verification.lock);
    verification.active = true;
    verification.listName = listName;
    verification.problems = problems;
    verification.rows.clear();
    for (const ChecksumEntry& entry : entries) {
        verification.rows.push_back({entry.path, entry.digest, tk::RowMark::None});
    }
}

bool IsVerifyingRows()
{
    std::lock_guard<std::mutex> hold(verification.lock);
    return verification.active;
}

void ClearVerificationMarks()
{
    std::lock_guard<std::mutex> hold(verification.lock);
    for (ExpectedRow& row : verification.rows) {
        row.mark = tk::RowMark::None;
    }
}

void ForgetVerification()
{
    std::lock_guard<std::mutex> hold(verification.lock);
    verification.active = false;
    verification.rows.clear();
}

void NoteRowStarted(int row)
{
    tk::SetListItemMark(TaskList, row, tk::RowMark::None);
    tk::SetListItemTip(TaskList, row, 1, std::string());
}

RowOutcome NoteRowResult(int row, const std::string& path, const std::string& result)
{
    tk::RowMark mark = tk::RowMark::Unreadable;
    std::string tip = result;
    if (result.empty()) {
        const bool missing = KindOfPath(path) == PathKind::Missing;
        mark = missing ? tk::RowMark::Missing : tk::RowMark::Unreadable;
        tip = missing ? "This file does not exist." : "This file could not be read.";
    }
    bool verified = false;
    {
        std::lock_guard<std::mutex> hold(verification.lock);
        if (verification.active && std::size_t(row) < verification.rows.size() &&
            verification.rows[std::size_t(row)].path == path) {
            ExpectedRow& expected = verification.rows[std::size_t(row)];
            if (!result.empty()) {
                mark = result == expected.digest ? tk::RowMark::Match : tk::RowMark::Mismatch;
                tip = (mark == tk::RowMark::Match ? "Matches the checksum file:\n" : "Does not match.\nFile:\n") +
                      result + (mark == tk::RowMark::Match ? "" : "\nChecksum file:\n" + expected.digest);
            }
            expected.mark = mark;
            verified = true;
        }
    }
    return RowOutcome{tip, verified, mark};
}

void NoteRunEnded()
{
    bool verifying = false;
    {
        std::lock_guard<std::mutex> hold(verification.lock);
        verifying = verification.active && !verification.rows.empty();
    }
    if (verifying) {
        tk::PostEvent(tk::Event{tk::EventKind::Notice, TaskList, VerificationEndedNotice});
    }
}

std::string VerificationSummary()
{
    std::lock_guard<std::mutex> hold(verification.lock);
    std::size_t counts[5] = {};
    for (const ExpectedRow& row : verification.rows) {
        ++counts[static_cast<int>(row.mark)];
    }
    using M = tk::RowMark;
    const std::size_t unchecked = counts[int(M::None)];
    return (unchecked > 0 ? "Not every entry was checked. " : "") + verification.listName + ": " +
           Counted(counts[int(M::Match)], "file matched", "files matched") + ", " +
           std::to_string(counts[int(M::Mismatch)]) + " did not match, " + std::to_string(counts[int(M::Missing)]) +
           " missing, " + std::to_string(counts[int(M::Unreadable)]) + " could not be read" +
           (unchecked > 0 ? ", " + std::to_string(unchecked) + " not checked" : std::string()) + "; " +
           Counted(verification.problems, "line", "lines") + " not understood.";
}

bool VerificationFoundFaults()
{
    std::lock_guard<std::mutex> hold(verification.lock);
    for (const ExpectedRow& row : verification.rows) {
        if (row.mark != tk::RowMark::Match) {
            return true;
        }
    }
    return false;
}

void ForgetVerificationRow(int row)
{
    std::lock_guard<std::mutex> hold(verification.lock);
    if (row >= 0 && std::size_t(row) < verification.rows.size()) {
        verification.rows.erase(verification.rows.begin() + row);
    }
}
