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
#include <utility>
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

}  // namespace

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

namespace {

void ReplaceRows(const std::vector<std::string>& paths)
{
    tk::SelectTab(MainPanel, TasksTab);
    tk::ClearListItems(TaskList);
    for (const std::string& path : paths) {
        AppendTaskRow(path);
    }
}

// What the file-system thread is asked to do. One job at a time: reading a
// checksum file, listing dropped folders and saving may each meet a drive
// that does not answer, so none of it runs on the user-interface thread; a
// second request while one is under way is refused with a message, since
// the first may never end and a queue behind it would only grow.
enum class JobKind { Drop, Verify, SaveLook, SaveWrite };

struct FileJob {
    // On the user-interface thread only.
    bool busy = false;
    std::string what;  // for the refusal: what is still being done
    // Set before the thread starts, read by it.
    JobKind kind = JobKind::Verify;
    std::vector<std::string> paths;  // Drop: the dropped paths; Verify: the list; Save*: the target
    bool deep = false;
    bool onTaskList = false;
    std::string text;  // SaveWrite: the new contents
    // Written by the thread under `lock`, read once it has posted its notice.
    std::mutex lock;
    JobKind done = JobKind::Verify;
    bool ok = false;
    PathKind targetKind = PathKind::Missing;
    ChecksumList list;
    std::string reason;
    std::vector<std::string> files;
    bool whole = true;
} job;

// Kept between the two steps of a save, on the user-interface thread.
struct PendingSave {
    std::string text;
    std::string target;
    std::size_t saved = 0;
    std::size_t leftOut = 0;
    ChecksumAlgorithm algorithm = ChecksumAlgorithm::Unknown;
} pendingSave;

// The notice of a finished job; detail 0 is the summary of a verifying run.
constexpr int JobDoneNotice = 1;

void ReadListJob(const std::string& listPath)
{
    std::string text;
    const bool ok = ReadChecksumFile(listPath, text);
    ChecksumList list;
    if (ok) {
        list = ParseChecksumText(text, FolderOf(listPath), tk::PathSeparator());
    }
    std::lock_guard<std::mutex> hold(job.lock);
    job.done = JobKind::Verify;
    job.ok = ok;
    job.list = std::move(list);
}

int RunFileJob(int)
{
    switch (job.kind) {
    case JobKind::Verify:
        ReadListJob(job.paths[0]);
        break;
    case JobKind::Drop: {
        // One checksum file dropped on the task list is verified; anything
        // else is queued.
        if (job.onTaskList && job.paths.size() == 1 && LooksLikeChecksumFile(job.paths[0]) &&
            KindOfPath(job.paths[0]) == PathKind::File) {
            ReadListJob(job.paths[0]);
            break;
        }
        std::vector<std::string> files;
        bool whole = true;
        for (const std::string& path : job.paths) {
            const PathKind kind = KindOfPath(path);
            if (kind == PathKind::File && files.size() < MostDroppedFiles) {
                files.push_back(path);
            } else if (kind == PathKind::Folder) {
                whole = AddFilesOfFolder(path, job.deep, files, MostDroppedFiles) && whole;
            }
        }
        std::lock_guard<std::mutex> hold(job.lock);
        job.done = JobKind::Drop;
        job.files = std::move(files);
        job.whole = whole;
        break;
    }
    case JobKind::SaveLook: {
        const PathKind kind = KindOfPath(job.paths[0]);
        std::lock_guard<std::mutex> hold(job.lock);
        job.done = JobKind::SaveLook;
        job.targetKind = kind;
        break;
    }
    case JobKind::SaveWrite: {
        std::string reason;
        const bool ok = ReplaceFileContents(job.paths[0], job.text, reason);
        std::lock_guard<std::mutex> hold(job.lock);
        job.done = JobKind::SaveWrite;
        job.ok = ok;
        job.reason = std::move(reason);
        break;
    }
    }
    tk::PostEvent(tk::Event{tk::EventKind::Notice, TaskList, JobDoneNotice});
    return 0;
}

// True (and the user told so) while a job is under way.
bool RefuseWhileBusy(const char* title)
{
    if (job.busy) {
        tk::ShowMessage(title, "Still " + job.what + "; try again once that is done.");
    }
    return job.busy;
}

// Starts a job; false (and the user told so) while another is under way.
bool StartFileJob(JobKind kind, std::vector<std::string> paths, const std::string& what, const char* title)
{
    if (RefuseWhileBusy(title)) {
        return false;
    }
    job.kind = kind;
    job.paths = std::move(paths);
    job.what = what;
    job.busy = tk::StartThread(RunFileJob, 0) != 0;
    if (!job.busy) {
        tk::ShowMessage(title, "Could not start " + what + ".");
    }
    return job.busy;
}

// "Save as checksum file…": the rows with a digest of the Start caption's
// algorithm (of the first digest's, before any "Next").
void SaveChecksumFile()
{
    if (RefuseWhileBusy(SaveTitle)) {
        return;
    }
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
    const char separator = tk::PathSeparator();
    const std::string folder = FolderOf(target);
    pendingSave = PendingSave{};
    for (const Row& row : rows) {
        pendingSave.text += ChecksumLine(row.digest, NameInChecksumFile(row.path, folder, separator), separator);
    }
    pendingSave.target = target;
    pendingSave.saved = rows.size();
    pendingSave.leftOut = leftOut;
    pendingSave.algorithm = algorithm;
    StartFileJob(JobKind::SaveLook, {target}, "saving " + target, SaveTitle);
}

// The target has been looked at: ask before replacing, then write.
void SaveLooked(PathKind kind)
{
    const std::string& target = pendingSave.target;
    if (kind == PathKind::Folder || kind == PathKind::Other) {
        tk::ShowMessage(SaveTitle, target + " is not a file; nothing was saved.");
        return;
    }
    if (kind == PathKind::File && !tk::AskYesNo(SaveTitle, target + " already exists. Replace it?")) {
        return;
    }
    job.text = std::move(pendingSave.text);
    StartFileJob(JobKind::SaveWrite, {target}, "saving " + target, SaveTitle);
}

void SaveWritten(bool ok, const std::string& reason)
{
    const std::string& target = pendingSave.target;
    if (!ok) {
        tk::ShowMessage(SaveTitle, "Could not save " + target + ": " + reason + ".");
        return;
    }
    const std::size_t leftOut = pendingSave.leftOut;
    if (leftOut > 0) {
        tk::ShowMessage(SaveTitle, "Saved " + std::to_string(pendingSave.saved) + " digests. " +
                                       std::to_string(leftOut) +
                                       (leftOut == 1 ? " row without a " : " rows without a ") +
                                       ChecksumAlgorithmName(pendingSave.algorithm) + " digest " +
                                       (leftOut == 1 ? "was" : "were") + " left out.");
    }
}

void ApplyVerification(const std::string& listPath, bool ok, ChecksumList list);
void ApplyDrop(const std::vector<std::string>& files, bool whole);

// On the user-interface thread, at the job's notice.
void FinishFileJob()
{
    JobKind done;
    bool ok;
    PathKind kind;
    ChecksumList list;
    std::string reason;
    std::vector<std::string> files;
    bool whole;
    {
        std::lock_guard<std::mutex> hold(job.lock);
        done = job.done;
        ok = job.ok;
        kind = job.targetKind;
        list = std::move(job.list);
        reason = std::move(job.reason);
        files = std::move(job.files);
        whole = job.whole;
    }
    const std::vector<std::string> paths = std::move(job.paths);
    job.busy = false;
    switch (done) {
    case JobKind::Verify:
        ApplyVerification(paths[0], ok, std::move(list));
        break;
    case JobKind::Drop:
        ApplyDrop(files, whole);
        break;
    case JobKind::SaveLook:
        SaveLooked(kind);
        break;
    case JobKind::SaveWrite:
        SaveWritten(ok, reason);
        break;
    }
}

// "Show in folder tree": the file asked for, while its folder is being
// selected in the tree (its folders may be read first).
struct Revealing {
    std::string folder;
    std::string name;
} revealing;

void ShowSelectedRowInTree()
{
    const int row = SelectedRow();
    if (row < 0) {
        return;
    }
    const std::string path = tk::GetListItemText(TaskList, row, 0);
    revealing = {FolderOf(path), NameOf(path)};
    tk::SelectTab(MainPanel, FilesTab);
    tk::RevealTreeFolder(FolderTree, revealing.folder);
}

std::string Counted(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

void ApplyVerification(const std::string& listPath, bool ok, ChecksumList list)
{
    if (!ok) {
        tk::ShowMessage(VerifyTitle, listPath + " could not be read.");
        return;
    }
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

void ApplyDrop(const std::vector<std::string>& files, bool whole)
{
    ForgetVerification();
    ReplaceRows(files);
    SetStartCaptionFromOption();
    if (!whole) {
        tk::ShowMessage("Queue dropped files", "Only the first " + std::to_string(MostDroppedFiles) +
                                                   " files were queued.");
    }
}

void StartDrop(const std::vector<std::string>& paths, bool deep, bool onTaskList)
{
    const char* const title = "Queue dropped files";
    if (RefuseWhileBusy(title)) {
        return;
    }
    job.deep = deep;
    job.onTaskList = onTaskList;
    StartFileJob(JobKind::Drop, paths, "reading the dropped files", title);
}

}  // namespace

void CreateTaskListExtras()
{
    tk::SetListMenu(TaskList, {"Verify with checksum file\xE2\x80\xA6", "Save as checksum file\xE2\x80\xA6", "",
                               "Copy digest\tCtrl+C", "Copy path", "Show in folder tree"});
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
            if (RefuseWhileBusy(VerifyTitle)) {
                return true;
            }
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
        } else if (event.detail == ShowInTreeEntry) {
            ShowSelectedRowInTree();
        }
        return true;
    case tk::EventKind::CopyKey:
        if (event.control == TaskList) {
            CopySelectedCell(1);
        }
        return true;
    case tk::EventKind::FilesDropped: {
        const std::vector<std::string> paths = tk::TakeDroppedFiles();
        if (!paths.empty()) {
            StartDrop(paths, event.detail != 0, event.control == TaskList);
        }
        return true;
    }
    case tk::EventKind::Notice:
        if (event.control == TaskList && event.detail == JobDoneNotice) {
            FinishFileJob();
        } else if (event.control == TaskList) {
            tk::ShowMessage(VerifyTitle, VerificationSummary());
        }
        return true;
    default:
        return false;
    }
}

void VerifyWithChecksumFile(const std::string& listPath)
{
    StartFileJob(JobKind::Verify, {listPath}, "reading " + listPath, VerifyTitle);
}

void QueueDroppedPaths(const std::vector<std::string>& paths, bool deep)
{
    StartDrop(paths, deep, false);
}

bool IsFileJobBusy()
{
    return job.busy;
}

bool IsVerifyingRows()
{
    std::lock_guard<std::mutex> hold(verification.lock);
    return verification.active;
}

void NoteTreeFolderShown()
{
    if (revealing.folder.empty()) {
        return;
    }
    if (tk::GetControlText(FolderTree) == revealing.folder) {
        tk::SelectFileListEntry(FileList, revealing.name);
    }
    revealing = Revealing{};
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
