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
#include <unordered_map>
#include <utility>

#include "platform/file_writing.h"
#include "ui/main_window.h"

namespace {

struct ExpectedRow {
    std::string path;
    std::string digest;
    ChecksumAlgorithm algorithm = ChecksumAlgorithm::Unknown;
    tk::RowMark mark = tk::RowMark::None;
    std::size_t firstOfFile = 0;  // the first row of the same path and algorithm
    bool shared = false;          // a later row names the same file under the same algorithm
    bool done = false;            // has its result in this run
    std::string result;           // kept for the later rows, when shared
};

struct Verification {
    std::mutex lock;
    bool active = false;
    std::string listName;  // the checksum file's name, for the summary
    std::vector<ExpectedRow> rows;
    std::size_t problems = 0;  // lines not understood
    std::string problemLines;  // the first of them, "line N: reason" each
} verification;

std::string Counted(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

void Begin(const std::string& listName, const std::vector<ChecksumEntry>& entries, std::size_t problems,
           std::string problemLines)
{
    std::lock_guard<std::mutex> hold(verification.lock);
    verification.active = true;
    verification.listName = listName;
    verification.problems = problems;
    verification.problemLines = std::move(problemLines);
    verification.rows.clear();
    verification.rows.reserve(entries.size());
    // A file named twice under one algorithm is read once.
    std::unordered_map<std::string, std::size_t> firstRow;
    for (const ChecksumEntry& entry : entries) {
        const std::size_t row = verification.rows.size();
        std::string key = entry.path;
        key += '\0';
        key += ChecksumAlgorithmName(entry.algorithm);
        const std::size_t first = firstRow.emplace(std::move(key), row).first->second;
        ExpectedRow expected;
        expected.path = entry.path;
        expected.digest = entry.digest;
        expected.algorithm = entry.algorithm;
        expected.firstOfFile = first;
        verification.rows.push_back(std::move(expected));
        if (first != row) {
            verification.rows[first].shared = true;
        }
    }
}

// For the summary, with the lock held: " (a mixed list: SHA256, SHA512)"
// for a list of several algorithms, in the order of the names.
std::string MixedListNote()
{
    bool present[5] = {};
    for (const ExpectedRow& row : verification.rows) {
        present[static_cast<int>(row.algorithm)] = true;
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

void BeginVerification(const std::string& listName, const std::vector<ChecksumEntry>& entries,
                       std::size_t problems)
{
    Begin(listName, entries, problems, std::string());
}

void BeginVerification(const std::string& listName, const std::vector<ChecksumEntry>& entries,
                       const std::vector<ChecksumProblem>& problems)
{
    // As many as the notice beneath the rows shows whole, beside the counts.
    std::string lines = ChecksumProblemsText(problems, 2);
    if (!lines.empty() && lines.back() == '\n') {
        lines.pop_back();
    }
    Begin(listName, entries, problems.size(), std::move(lines));
}

bool IsMixedList(const std::vector<ChecksumEntry>& entries)
{
    for (const ChecksumEntry& entry : entries) {
        if (entry.algorithm != entries.front().algorithm) {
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
    for (ExpectedRow& row : verification.rows) {
        row.mark = tk::RowMark::None;
        row.done = false;
        row.result.clear();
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

RowCheck CheckOfRow(int row, const std::string& path)
{
    RowCheck check;
    std::lock_guard<std::mutex> hold(verification.lock);
    if (!verification.active || std::size_t(row) >= verification.rows.size() ||
        verification.rows[std::size_t(row)].path != path) {
        return check;
    }
    const ExpectedRow& expected = verification.rows[std::size_t(row)];
    check.verifying = true;
    check.algorithm = expected.algorithm;
    const ExpectedRow& first = verification.rows[expected.firstOfFile];
    if (expected.firstOfFile < std::size_t(row) && first.done) {
        check.known = true;
        check.result = first.result;
    }
    return check;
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
            expected.done = true;
            if (expected.shared) {
                expected.result = result;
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
    for (const ExpectedRow& row : verification.rows) {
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

std::string RowAlgorithmName(int row, const std::string& path)
{
    std::lock_guard<std::mutex> hold(verification.lock);
    if (!verification.active || row < 0 || std::size_t(row) >= verification.rows.size() ||
        verification.rows[std::size_t(row)].path != path)
        return std::string();
    return ChecksumAlgorithmName(verification.rows[std::size_t(row)].algorithm);
}
