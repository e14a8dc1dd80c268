// The task list's context menu, Ctrl+C, drops, and the marks of a verifying
// run.
//
// A verifying run is an ordinary run of the worker over rows that came from a
// checksum file; what each row is expected to give is kept here, by row, with
// the row's path. The worker tells each result (NoteRowResult), and the row
// is marked only while it still holds the path the entry named: "Next" or a
// drop may have replaced the rows meanwhile. The record is shared by the
// user-interface thread and the worker, so it has a lock; no toolkit call is
// made while it is held.
#include "ui/checksum_actions.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/file_layer.h"
#include "platform/file_writing.h"
#include "platform/toolkit.h"
#include "ui/checksum_files.h"
#include "ui/files_tab.h"
#include "ui/main_window.h"
#include "ui/tasks_worker.h"

namespace {

const char* const VerifyTitle = "Verify with checksum file";
const char* const SaveTitle = "Save as checksum file";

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

struct AlgorithmOption {
    ChecksumAlgorithm algorithm;
    int option;
};

constexpr AlgorithmOption AlgorithmOptions[] = {
    {ChecksumAlgorithm::Sha224, OptionSha224},
    {ChecksumAlgorithm::Sha256, OptionSha256},
    {ChecksumAlgorithm::Sha384, OptionSha384},
    {ChecksumAlgorithm::Sha512, OptionSha512},
};

std::string FolderOf(const std::string& path)
{
    const char separator = tk::PathSeparator();
    const std::size_t last = path.find_last_of(separator == '/' ? "/" : "\\/");
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

std::string NameOf(const std::string& path)
{
    return path.substr(FolderOf(path).size());
}

// The whole file, at most MaxChecksumFileBytes + 1 bytes of it (enough to
// tell that it is too large). False when it cannot be opened or read.
bool ReadChecksumFile(const std::string& path, std::string& text)
{
    ReadFile* file = OpenReadFile(path);
    if (file == nullptr) {
        return false;
    }
    SetReadBufferSize(file, 1 << 16);
    std::vector<char> buffer(1 << 16);
    while (!ReadFileAtEnd(file) && text.size() <= MaxChecksumFileBytes) {
        const std::int32_t got = ReadFileBytes(file, buffer.data(), std::int32_t(buffer.size()));
        text.append(buffer.data(), std::size_t(got));
    }
    const bool failed = ReadFileFailed(file);
    CloseReadFile(file);
    return !failed;
}

int SelectedRow()
{
    const int count = tk::CountListItems(TaskList);
    for (int row = 0; row < count; ++row) {
        if (tk::IsListItemSelected(TaskList, row)) {
            return row;
        }
    }
    return -1;
}

void CopySelectedCell(int column)
{
    const int row = SelectedRow();
    if (row < 0) {
        return;
    }
    const std::string text = tk::GetListItemText(TaskList, row, column);
    // A Results cell that holds no digest ("Queued", "?...", an unreadable
    // file) has nothing to copy.
    if (column == 1 && AlgorithmOfDigestLength(text.size()) == ChecksumAlgorithm::Unknown) {
        return;
    }
    tk::PutClipboardText(text);
}

// Names that checksum files usually have: SHA256SUMS, x.iso.sha256,
// CHECKSUMS.sha512sum and the like.
bool LooksLikeChecksumFile(const std::string& path)
{
    std::string name = NameOf(path);
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') {
            c = char(c - 'a' + 'A');
        }
    }
    auto endsWith = [&](const std::string& tail) {
        return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    };
    for (const char* tail : {"SUMS", "SUM", ".SHA224", ".SHA256", ".SHA384", ".SHA512", ".SHA2", "CHECKSUMS",
                             "CHECKSUMS.TXT", "SUMS.TXT"}) {
        if (endsWith(tail)) {
            return true;
        }
    }
    return false;
}

// A drop queues at most this many files: enough for any folder a person
// means to hash, and a bound on a drop of a whole disc.
constexpr std::size_t MostDroppedFiles = 100000;

// The files of a folder in name order; with `deep`, then those of each
// subfolder in turn. False when it stopped at `most` files.
bool AddFilesOfFolder(const std::string& folder, bool deep, std::vector<std::string>& files, std::size_t most)
{
    std::vector<std::string> own, folders;
    ReadFolderEntries(folder, own, folders);
    std::sort(own.begin(), own.end());
    for (const std::string& file : own) {
        if (files.size() >= most) {
            return false;
        }
        files.push_back(file);
    }
    if (deep) {
        std::sort(folders.begin(), folders.end());
        for (const std::string& inner : folders) {
            if (!AddFilesOfFolder(inner, true, files, most)) {
                return false;
            }
        }
    }
    return true;
}

void ReplaceRows(const std::vector<std::string>& paths)
{
    tk::SelectTab(MainPanel, TasksTab);
    tk::ClearListItems(TaskList);
    for (const std::string& path : paths) {
        AppendTaskRow(path);
    }
}

// "Save as checksum file…": the rows with a digest of the Start caption's
// algorithm (of the first digest's, before any "Next").
void SaveChecksumFile()
{
    ChecksumAlgorithm algorithm = ChecksumAlgorithm::Unknown;
    const std::string caption = tk::GetControlText(StartButton);
    for (const AlgorithmOption& option : AlgorithmOptions) {
        if (caption == std::string("Start ") + ChecksumAlgorithmName(option.algorithm)) {
            algorithm = option.algorithm;
        }
    }
    struct Row {
        std::string path, digest;
    };
    std::vector<Row> rows;
    std::size_t leftOut = 0;
    const int count = tk::CountListItems(TaskList);
    for (int row = 0; row < count; ++row) {
        const std::string result = tk::GetListItemText(TaskList, row, 1);
        ChecksumAlgorithm of = AlgorithmOfDigestLength(result.size());
        if (algorithm == ChecksumAlgorithm::Unknown) {
            algorithm = of;
        }
        if (of == ChecksumAlgorithm::Unknown || of != algorithm) {
            ++leftOut;
            continue;
        }
        rows.push_back({tk::GetListItemText(TaskList, row, 0), result});
    }
    if (rows.empty()) {
        tk::ShowMessage(SaveTitle, "No row has a digest yet: start the run first.");
        return;
    }
    const std::string target = tk::AskSaveFileName(SaveTitle, FolderOf(rows.front().path),
                                                   SuggestedChecksumFileName(algorithm));
    if (target.empty()) {
        return;
    }
    const PathKind kind = KindOfPath(target);
    if (kind == PathKind::Folder || kind == PathKind::Other) {
        tk::ShowMessage(SaveTitle, target + " is not a file; nothing was saved.");
        return;
    }
    if (kind == PathKind::File && !tk::AskYesNo(SaveTitle, target + " already exists. Replace it?")) {
        return;
    }
    const char separator = tk::PathSeparator();
    const std::string folder = FolderOf(target);
    std::string text;
    for (const Row& row : rows) {
        text += ChecksumLine(row.digest, NameInChecksumFile(row.path, folder, separator), separator);
    }
    std::string reason;
    if (!ReplaceFileContents(target, text, reason)) {
        tk::ShowMessage(SaveTitle, "Could not save " + target + ": " + reason + ".");
        return;
    }
    if (leftOut > 0) {
        tk::ShowMessage(SaveTitle, "Saved " + std::to_string(rows.size()) + " digests. " + std::to_string(leftOut) +
                                       (leftOut == 1 ? " row without a " : " rows without a ") +
                                       ChecksumAlgorithmName(algorithm) + " digest " +
                                       (leftOut == 1 ? "was" : "were") + " left out.");
    }
}

std::string Counted(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

void CreateTaskListExtras()
{
    tk::SetListMenu(TaskList, {"Verify with checksum file\xE2\x80\xA6", "Save as checksum file\xE2\x80\xA6", "",
                               "Copy digest\tCtrl+C", "Copy path"});
    tk::AcceptDroppedFiles();
}

bool HandleTaskListExtras(const tk::Event& event)
{
    switch (event.kind) {
    case tk::EventKind::MenuCommand:
        if (event.control != TaskList) {
            return false;
        }
        if (event.detail == VerifyEntry) {
            const int row = SelectedRow();
            const std::string listPath = tk::AskOpenFileName(
                VerifyTitle, row >= 0 ? FolderOf(tk::GetListItemText(TaskList, row, 0)) : std::string());
            if (!listPath.empty()) {
                VerifyWithChecksumFile(listPath);
            }
        } else if (event.detail == SaveEntry) {
            SaveChecksumFile();
        } else if (event.detail == CopyDigestEntry) {
            CopySelectedCell(1);
        } else if (event.detail == CopyPathEntry) {
            CopySelectedCell(0);
        }
        return true;
    case tk::EventKind::CopyKey:
        if (event.control == TaskList) {
            CopySelectedCell(1);
        }
        return true;
    case tk::EventKind::FilesDropped: {
        const std::vector<std::string> paths = tk::TakeDroppedFiles();
        if (event.control == TaskList && paths.size() == 1 && LooksLikeChecksumFile(paths[0]) &&
            KindOfPath(paths[0]) == PathKind::File) {
            VerifyWithChecksumFile(paths[0]);
        } else if (!paths.empty()) {
            QueueDroppedPaths(paths, event.detail != 0);
        }
        return true;
    }
    case tk::EventKind::Notice:
        if (event.control == TaskList) {
            tk::ShowMessage(VerifyTitle, VerificationSummary());
        }
        return true;
    default:
        return false;
    }
}

void VerifyWithChecksumFile(const std::string& listPath)
{
    std::string text;
    if (!ReadChecksumFile(listPath, text)) {
        tk::ShowMessage(VerifyTitle, listPath + " could not be read.");
        return;
    }
    ChecksumList list = ParseChecksumText(text, FolderOf(listPath), tk::PathSeparator());
    // One algorithm per run: that of the first entry.
    std::vector<ChecksumEntry> entries;
    if (!list.entries.empty()) {
        const ChecksumAlgorithm algorithm = list.entries.front().algorithm;
        for (ChecksumEntry& entry : list.entries) {
            if (entry.algorithm == algorithm) {
                entries.push_back(std::move(entry));
            } else {
                list.problems.push_back({entry.line, std::string("a ") + ChecksumAlgorithmName(entry.algorithm) +
                                                         " digest in a list of " +
                                                         ChecksumAlgorithmName(algorithm) + " digests"});
            }
        }
    }
    const std::string name = NameOf(listPath);
    if (entries.empty()) {
        tk::ShowMessage(VerifyTitle, name + " holds no entry that can be checked.\n\n" +
                                         ChecksumProblemsText(list.problems, 10));
        return;
    }

    std::vector<std::string> paths;
    {
        std::lock_guard<std::mutex> hold(verification.lock);
        verification.active = true;
        verification.listName = name;
        verification.problems = list.problems.size();
        verification.rows.clear();
        for (const ChecksumEntry& entry : entries) {
            verification.rows.push_back({entry.path, entry.digest, tk::RowMark::None});
            paths.push_back(entry.path);
        }
    }
    ReplaceRows(paths);
    for (const AlgorithmOption& option : AlgorithmOptions) {
        if (option.algorithm == entries.front().algorithm) {
            tk::SetChecked(option.option, true);
        }
    }
    SetStartCaptionFromOption();
    if (!list.problems.empty()) {
        tk::ShowMessage(VerifyTitle, Counted(list.problems.size(), "line", "lines") + " of " + name +
                                         " could not be read as entries:\n\n" +
                                         ChecksumProblemsText(list.problems, 10));
    }
}

void QueueDroppedPaths(const std::vector<std::string>& paths, bool deep)
{
    std::vector<std::string> files;
    bool whole = true;
    for (const std::string& path : paths) {
        const PathKind kind = KindOfPath(path);
        if (kind == PathKind::File && files.size() < MostDroppedFiles) {
            files.push_back(path);
        } else if (kind == PathKind::Folder) {
            whole = AddFilesOfFolder(path, deep, files, MostDroppedFiles) && whole;
        }
    }
    ForgetVerification();
    ReplaceRows(files);
    SetStartCaptionFromOption();
    if (!whole) {
        tk::ShowMessage("Queue dropped files", "Only the first " + std::to_string(MostDroppedFiles) +
                                                   " files were queued.");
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

void NoteRowResult(int row, const std::string& path, const std::string& result)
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
    tk::SetListItemTip(TaskList, row, 1, tip);
    if (verified) {
        tk::SetListItemMark(TaskList, row, mark);
    }
}

void NoteRunEnded()
{
    bool wholeRun = false;
    {
        std::lock_guard<std::mutex> hold(verification.lock);
        wholeRun = verification.active && !verification.rows.empty() &&
                   verification.rows.back().mark != tk::RowMark::None;
    }
    if (wholeRun) {
        tk::PostEvent(tk::Event{tk::EventKind::Notice, TaskList});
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
    return verification.listName + ": " + Counted(counts[int(M::Match)], "file matched", "files matched") + ", " +
           std::to_string(counts[int(M::Mismatch)]) + " did not match, " + std::to_string(counts[int(M::Missing)]) +
           " missing, " + std::to_string(counts[int(M::Unreadable)]) + " could not be read; " +
           Counted(verification.problems, "line", "lines") + " not understood.";
}
