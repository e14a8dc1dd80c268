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

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/file_writing.h"
#include "ui/main_window.h"

namespace {

// What each row is expected to give is its entry; beside it, what the run
// made of it.
using RowState = VerificationRowState;

struct Verification {
    std::mutex lock;
    bool active = false;
    std::string listName;  // the checksum file's name, for the summary
    ChecksumEntries entries;
    std::vector<RowState> rows;
    // The results of shared rows, by row, kept for the later rows.
    std::unordered_map<std::size_t, std::string> sharedResults;
    std::size_t problems = 0;  // lines not understood
    std::string problemLines;  // the first of them, "line N: reason" each
} verification;

std::string Counted(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The record of a million rows takes a while to free: an old one goes on a
// thread of its own.
struct Retired {
    ChecksumEntries entries;
    VerificationRows rows;
};
std::mutex retiredLock;
std::vector<std::unique_ptr<Retired>> retired;

int FreeRetired(int)
{
    std::vector<std::unique_ptr<Retired>> gone;
    std::lock_guard<std::mutex> hold(retiredLock);
    gone.swap(retired);
    return 0;
}

void Retire(ChecksumEntries entries, VerificationRows rows)
{
    if (entries.size() < 50000) {
        return;  // freed here, at once
    }
    {
        std::lock_guard<std::mutex> hold(retiredLock);
        retired.push_back(std::make_unique<Retired>(Retired{std::move(entries), std::move(rows)}));
    }
    if (tk::StartThread(FreeRetired, 0) == 0) {
        FreeRetired(0);
    }
}

void Begin(const std::string& listName, ChecksumEntries entries, std::size_t problems, std::string problemLines,
           VerificationRows rows)
{
    if (rows.size() != entries.size()) {
        rows = IndexVerificationRows(entries);
    }
    ChecksumEntries oldEntries;
    VerificationRows oldRows;
    {
        std::lock_guard<std::mutex> hold(verification.lock);
        verification.active = true;
        verification.listName = listName;
        verification.problems = problems;
        verification.problemLines = std::move(problemLines);
        oldEntries = std::exchange(verification.entries, std::move(entries));
        oldRows = std::exchange(verification.rows, std::move(rows));
        verification.sharedResults.clear();
    }
    Retire(std::move(oldEntries), std::move(oldRows));
}

// Whether row `row` holds its entry, with the lock held.
bool RowHoldsEntry(int row, const std::string& path)
{
    return verification.active && row >= 0 && std::size_t(row) < verification.rows.size() &&
           verification.entries.PathIs(std::size_t(row), path);
}

// For the summary, with the lock held: " (a mixed list: SHA256, SHA512)"
// for a list of several algorithms, in the order of the names.
std::string MixedListNote()
{
    bool present[5] = {};
    for (std::size_t row = 0; row < verification.entries.size(); ++row) {
        present[static_cast<int>(verification.entries.Algorithm(row))] = true;
    }
    std::string names;
    for (ChecksumAlgorithm algorithm : {ChecksumAlgorithm::Sha224, ChecksumAlgorithm::Sha256,
                                        ChecksumAlgorithm::Sha384, ChecksumAlgorithm::Sha512}) {
        if (present[static_cast<int>(algorithm)]) {
            names += (names.empty() ? "" : ", ") + std::string(ChecksumAlgorithmName(algorithm));
        }
    }
    return names.find(',') == std::string::npos ? std::string() : " (a mixed list: " + names + ")";
}

// For the summary, with the lock held: the lines not understood, each with
// its number and reason, after a blank line.
std::string ProblemLinesNote()
{
    return verification.problemLines.empty() ? std::string() : "\n" + verification.problemLines;
}

}  // namespace

VerificationRows IndexVerificationRows(const ChecksumEntries& entries)
{
    // A file named twice under one algorithm is read once. Found by the
    // hash of the path and algorithm, the paths compared where it is shared.
    VerificationRows rows(entries.size());
    std::unordered_map<std::uint64_t, std::uint32_t> firstRow;
    firstRow.reserve(entries.size());
    for (std::size_t row = 0; row < entries.size(); ++row) {
        const std::uint64_t key = entries.PathHash(row) * 31 + std::uint64_t(entries.Algorithm(row));
        const std::uint32_t first = firstRow.emplace(key, std::uint32_t(row)).first->second;
        const bool same = first != row && entries.Algorithm(first) == entries.Algorithm(row) &&
                          entries.PathIs(first, entries.Path(row));
        rows[row].firstOfFile = same ? first : std::uint32_t(row);
        if (same) {
            rows[first].shared = true;
        }
    }
    return rows;
}

void BeginVerification(const std::string& listName, ChecksumEntries entries, std::size_t problems)
{
    Begin(listName, std::move(entries), problems, std::string(), VerificationRows());
}

void BeginVerification(const std::string& listName, ChecksumEntries entries,
                       const std::vector<ChecksumProblem>& problems, VerificationRows rows)
{
    // As many as the notice beneath the rows shows whole, beside the counts.
    std::string lines = ChecksumProblemsText(problems, 2);
    if (!lines.empty() && lines.back() == '\n') {
        lines.pop_back();
    }
    Begin(listName, std::move(entries), problems.size(), std::move(lines), std::move(rows));
}

bool IsMixedList(const ChecksumEntries& entries)
{
    for (std::size_t row = 1; row < entries.size(); ++row) {
        if (entries.Algorithm(row) != entries.Algorithm(0)) {
            return true;
        }
    }
    return false;
}

bool IsVerifyingRows()
{
    std::lock_guard<std::mutex> hold(verification.lock);
    return verification.active;
}

void ClearVerificationMarks()
{
    std::lock_guard<std::mutex> hold(verification.lock);
    for (RowState& row : verification.rows) {
        row.mark = tk::RowMark::None;
        row.done = false;
    }
    verification.sharedResults.clear();
}

void ForgetVerification()
{
    ChecksumEntries oldEntries;
    VerificationRows oldRows;
    {
        std::lock_guard<std::mutex> hold(verification.lock);
        verification.active = false;
        oldRows = std::exchange(verification.rows, VerificationRows());
        oldEntries = std::exchange(verification.entries, ChecksumEntries());
        verification.sharedResults.clear();
    }
    Retire(std::move(oldEntries), std::move(oldRows));
}

void NoteRowStarted(int row)
{
    tk::SetListItemMark(TaskList, row, tk::RowMark::None);
    tk::SetListItemTip(TaskList, row, 1, std::string());
}

RowCheck CheckOfRow(int row, const std::string& path)
{
    RowCheck check;
    std::lock_guard<std::mutex> hold(verification.lock);
    if (!RowHoldsEntry(row, path)) {
        return check;
    }
    const RowState& state = verification.rows[std::size_t(row)];
    check.verifying = true;
    check.algorithm = verification.entries.Algorithm(std::size_t(row));
    const RowState& first = verification.rows[state.firstOfFile];
    if (state.firstOfFile < std::size_t(row) && first.done) {
        check.known = true;
        auto result = verification.sharedResults.find(state.firstOfFile);
        check.result = result == verification.sharedResults.end() ? std::string() : result->second;
    }
    return check;
}

int CountVerificationRows()
{
    std::lock_guard<std::mutex> hold(verification.lock);
    return verification.active ? int(verification.rows.size()) : 0;
}

std::string VerificationRowPath(int row)
{
    std::lock_guard<std::mutex> hold(verification.lock);
    if (!verification.active || row < 0 || std::size_t(row) >= verification.rows.size()) {
        return std::string();
    }
    return verification.entries.Path(std::size_t(row));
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
        if (RowHoldsEntry(row, path)) {
            RowState& state = verification.rows[std::size_t(row)];
            const std::string expected = verification.entries.Digest(std::size_t(row));
            if (!result.empty()) {
                mark = result == expected ? tk::RowMark::Match : tk::RowMark::Mismatch;
                tip = (mark == tk::RowMark::Match ? "Matches the checksum file:\n" : "Does not match.\nFile:\n") +
                      result + (mark == tk::RowMark::Match ? "" : "\nChecksum file:\n" + expected);
            }
            state.mark = mark;
            state.done = true;
            if (state.shared) {
                verification.sharedResults[std::size_t(row)] = result;
            }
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
    for (const RowState& row : verification.rows) {
        ++counts[static_cast<int>(row.mark)];
    }
    using M = tk::RowMark;
    const std::size_t unchecked = counts[int(M::None)];
    return (unchecked > 0 ? "Not every entry was checked. " : "") + verification.listName + MixedListNote() + ": " +
           Counted(counts[int(M::Match)], "file matched", "files matched") + ", " +
           std::to_string(counts[int(M::Mismatch)]) + " did not match, " + std::to_string(counts[int(M::Missing)]) +
           " missing, " + std::to_string(counts[int(M::Unreadable)]) + " could not be read" +
           (unchecked > 0 ? ", " + std::to_string(unchecked) + " not checked" : std::string()) + "; " +
           Counted(verification.problems, "line", "lines") + " not understood." + ProblemLinesNote();
}

bool VerificationFoundFaults()
{
    std::lock_guard<std::mutex> hold(verification.lock);
    for (const RowState& row : verification.rows) {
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
        verification.entries.Erase(std::size_t(row));
        // The rows after it move up one.
        for (std::size_t after = std::size_t(row); after < verification.rows.size(); ++after) {
            std::uint32_t& first = verification.rows[after].firstOfFile;
            first = first == std::uint32_t(row) ? std::uint32_t(after) : first > std::uint32_t(row) ? first - 1 : first;
        }
    }
}

std::string RowAlgorithmName(int row, const std::string& path)
{
    std::lock_guard<std::mutex> hold(verification.lock);
    if (!RowHoldsEntry(row, path)) {
        return std::string();
    }
    return ChecksumAlgorithmName(verification.entries.Algorithm(std::size_t(row)));
}
