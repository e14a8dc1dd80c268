// The Tasks tab and its worker.
//
// The worker talks to the controls only through toolkit operations, each of
// which the user-interface thread carries out whole. Pausing and stopping are
// cooperative: the worker meets them at tk::ThreadSafePoint, between rows,
// before every read of a file and (through ReportProgress) between blocks,
// where it holds nothing the user-interface thread needs. A stop unwinds out
// of the digest as tk::ThreadStopped; the engine closes its file and frees its
// buffers on the way.
//
// Nothing waits long for the worker: a read of a hung network share may not
// return for minutes. Abort and closing stop it and wait only a moment; a
// worker still blocked in its read is left to end on its own. From its stop
// on the toolkit refuses its requests and its drawing, so nothing it gets
// later reaches a row or the ring.
#include "ui/tasks_worker.h"

#include <exception>
#include <iterator>
#include <string>
#include <vector>

#include "digest/sha256_digests.h"
#include "digest/sha512_digests.h"
#include "platform/file_layer.h"
#include "platform/toolkit.h"
#include "ui/copied_text.h"
#include "ui/main_window.h"
#include "ui/progress_ring.h"
#include "ui/verification_marks.h"

namespace {

// The most recently started worker thread; 0 before the first. Used by the
// user-interface thread alone.
int ActiveWorker = 0;

// How long Abort and closing give a stopped worker to end (it is then
// normally at a safe point already). One blocked in the system is left.
constexpr int AbortWaitMilliseconds = 100;
constexpr int ExitWaitMilliseconds = 300;

using FileDigest = DigestText (*)(const std::string& fileName, ProgressRoutine progress, ReadRoutine beforeRead);

struct Algorithm {
    int option;
    FileDigest digest;
    const char* startCaption;
};

// In the order in which the options are looked at.
constexpr Algorithm Algorithms[] = {
    {OptionSha224, Sha224FileDigest, "Start SHA224"},
    {OptionSha256, Sha256FileDigest, "Start SHA256"},
    {OptionSha384, Sha384FileDigest, "Start SHA384"},
    {OptionSha512, Sha512FileDigest, "Start SHA512"},
};

// The first checked option decides; the group always has one checked, and
// SHA-224 (the option checked at start-up) stands in should none be. The
// option found for the last row is asked first: the group checks one option
// at a time, so if that one is still checked it is the first checked one, and
// a run with one algorithm asks a single option per row.
FileDigest CheckedFileDigest(int& lastFound)
{
    if (lastFound >= 0 && tk::IsChecked(Algorithms[lastFound].option)) {
        return Algorithms[lastFound].digest;
    }
    for (int index = 0; index < int(std::size(Algorithms)); ++index) {
        if (tk::IsChecked(Algorithms[index].option)) {
            lastFound = index;
            return Algorithms[index].digest;
        }
    }
    lastFound = -1;
    return Sha224FileDigest;
}

FileDigest FileDigestOf(ChecksumAlgorithm algorithm)
{
    switch (algorithm) {
    case ChecksumAlgorithm::Sha224:
        return Sha224FileDigest;
    case ChecksumAlgorithm::Sha384:
        return Sha384FileDigest;
    case ChecksumAlgorithm::Sha512:
        return Sha512FileDigest;
    case ChecksumAlgorithm::Sha256:
    case ChecksumAlgorithm::Unknown:
        break;
    }
    return Sha256FileDigest;
}

// One task row: hash the file the row names and write the digest back, but
// only into a row that still names that file ("Next" may have refilled the
// list meanwhile, and the worker knows its row only by index). False when
// the list has no such row: the run has reached its end.
//
// The row's marks go out without waiting for them; the path is read after
// them, and that read tells at once whether the row is there (a path is never
// empty, and only an empty one costs a count of the rows). Marks sent to a
// row that is not there change nothing. The result goes out without waiting
// too: the check that the row still holds the path is made where it is
// written.
bool HashRow(int row, int& lastFound)
{
    tk::SetListItemChecked(TaskList, row, true);
    tk::ClearListItemSelection(TaskList, row);
    tk::SetListItemText(TaskList, row, 1, "?...");
    std::string path = tk::GetListItemText(TaskList, row, 0);
    if (path.empty() && row >= tk::CountListItems(TaskList)) {
        return false;
    }
    NoteRowStarted(row);
    NoteProgressFile(row);
    // A checksum file's entry is checked with its own algorithm; a file it
    // names twice under one algorithm is read once.
    const RowCheck check = CheckOfRow(row, path);
    DigestText result = check.result;
    if (!check.known) {
        FileDigest digest = check.verifying ? FileDigestOf(check.algorithm) : CheckedFileDigest(lastFound);
        // A pause or a stop is met before every read, also in a file whose
        // length reads as 0 and which gets no percentage.
        result = digest(path, ReportProgress, tk::ThreadSafePoint);
    }
    tk::ThreadSafePoint();  // a paused worker changes no row
    // Written without waiting, with its tooltip and mark, into the row only
    // if it still holds the path.
    RowOutcome outcome = NoteRowResult(row, path, result);
    tk::SetListItemResultIf(TaskList, row, 1, result, outcome.tip, outcome.marked, outcome.mark, 0, path);
    if (row > 8) {
        tk::ScrollList(TaskList, 0, 14);  // from the tenth row on, keep the latest in view
    }
    return true;
}

// The lengths of the rows' files, for the ring's words; 0 for one that
// cannot be opened. Read on the worker, where a slow drive holds nothing
// else up, and where a pause or a stop is met between two files.
std::vector<std::int64_t> MeasureRows()
{
    std::vector<std::int64_t> lengths;
    for (int row = 0;; ++row) {
        tk::ThreadSafePoint();
        const std::string path = tk::GetListItemText(TaskList, row, 0);
        if (path.empty() && row >= tk::CountListItems(TaskList)) {
            break;
        }
        std::int64_t length = 0;
        if (ReadFile* file = OpenReadFile(path)) {
            length = ReadFileLength(file);
            CloseReadFile(file);
        }
        lengths.push_back(length < 0 ? 0 : length);
    }
    return lengths;
}

}  // namespace

// One "Queued" task row for a file. A row reaches the list as one text with
// its columns separated by a line feed, so a name that itself holds a line
// feed (legal on some file systems) is written into its cell separately.
void AppendTaskRow(const std::string& path)
{
    if (path.find('\n') == std::string::npos) {
        tk::AppendListItem(TaskList, path + "\nQueued");
        return;
    }
    tk::AppendListItem(TaskList, "\nQueued");
    tk::SetListItemText(TaskList, tk::CountListItems(TaskList) - 1, 0, path);
}

void ReplaceTaskRows(const std::vector<std::string>& paths)
{
    StopRunForNewRows();
    tk::SelectTab(MainPanel, TasksTab);
    // In one step, however many rows: a checksum list may name a million files.
    std::vector<std::string> cells;
    cells.reserve(2 * paths.size());
    for (const std::string& path : paths) {
        cells.push_back(path);
        cells.push_back("Queued");
    }
    tk::ReplaceListItems(TaskList, std::move(cells));
}

int SelectedTaskRow()
{
    const int count = tk::CountListItems(TaskList);
    for (int row = 0; row < count; ++row) {
        if (tk::IsListItemSelected(TaskList, row)) {
            return row;
        }
    }
    return -1;
}

void SetStartCaptionFromOption()
{
    for (const Algorithm& algorithm : Algorithms) {
        if (tk::IsChecked(algorithm.option)) {
            tk::SetControlText(StartButton, algorithm.startCaption);
            break;
        }
    }
}

bool IsWorkerAlive()
{
    return ActiveWorker != 0 && tk::IsThreadAlive(ActiveWorker);
}

void CreateTasksTab()
{
    tk::CreateTaskList(TaskList, 0, 0, 492, 220);
    tk::AddListColumn(TaskList, "Files", 240);
    tk::AddListColumn(TaskList, "Results", 245);
    tk::SetAccessibleName(TaskList, "Queued files and their digests",
                          "A file's row is checked once its hashing has begun.");
    CreateProgressRing();
    tk::CreatePushButton(StartButton, 140, 315, 200, 20, "Start");
    tk::CreatePushButton(PauseButton, 40, 315, 90, 20, "Pause");
    tk::CreatePushButton(AbortButton, 350, 315, 90, 20, "Abort");
    tk::CreatePushButton(CopyButton, 140, 345, 200, 20, "Copy all hashes");
    // What the task list's actions have to say, shown without blocking and
    // without covering a row: over the ring's band, beneath the list.
    tk::CreateNotice(TaskNotice, 0, 224, 492, 84);
}

int HashWorker(int)
{
    try {
        // Whether a row is there is asked afresh for every row: the run
        // follows the list as it is now.
        int lastFound = -1;
        BeginProgressWords(MeasureRows());
        for (int row = 0;; ++row) {
            tk::ThreadSafePoint();
            if (!HashRow(row, lastFound)) {
                break;
            }
        }
        NoteRunEnded();
    } catch (const tk::ThreadStopped&) {
        // Aborted or closing: the list and the ring are the user-interface
        // thread's from here on.
    } catch (const std::exception&) {
        // Out of memory in the middle of a file: the run ends there.
    }
    return 0;
}

void StartWorker()
{
    if (IsWorkerAlive()) {
        return;
    }
    // A run goes over every row afresh: no mark of an earlier run counts,
    // nor what was said of it.
    ClearVerificationMarks();
    tk::HideNotice(TaskNotice);
    // The last worker has ended, or was stopped and may still be blocked in a
    // read: either way it touches nothing any more.
    ActiveWorker = tk::StartThread(HashWorker, 0);
}

void TogglePause()
{
    if (!IsWorkerAlive()) {
        return;
    }
    if (tk::GetControlText(PauseButton) == "Pause") {
        tk::SuspendThread(ActiveWorker);
        tk::SetControlText(PauseButton, "Resume");
    } else {
        tk::ResumeThread(ActiveWorker);
        tk::SetControlText(PauseButton, "Pause");
    }
}

void AbortWorker()
{
    if (!IsWorkerAlive()) {
        return;
    }
    tk::StopThread(ActiveWorker);
    tk::WaitForThreadEnd(ActiveWorker, AbortWaitMilliseconds);
    tk::ClearListItems(TaskList);
    ForgetVerification();
    EndProgressWords();
    DrawProgressRing(0.0, ProgressRing);
}

void StopRunForNewRows()
{
    tk::HideNotice(TaskNotice);  // it spoke of the rows that were
    if (!IsWorkerAlive()) {
        return;
    }
    tk::StopThread(ActiveWorker);
    tk::WaitForThreadEnd(ActiveWorker, AbortWaitMilliseconds);
    EndProgressWords();
    DrawProgressRing(0.0, ProgressRing);
    // No worker is held any more.
    tk::SetControlText(PauseButton, "Pause");
}

std::string ResultLabel(const std::string& result, const std::string& startCaption)
{
    switch (result.size()) {
    case 56:
        return "SHA224";
    case 64:
        return "SHA256";
    case 96:
        return "SHA384";
    case 128:
        return "SHA512";
    default:
        break;
    }
    // Every occurrence of "Start " in the caption is removed.
    const std::string start = "Start ";
    std::string label;
    std::size_t from = 0;
    for (std::size_t at = startCaption.find(start); at != std::string::npos; at = startCaption.find(start, from)) {
        label.append(startCaption, from, at - from);
        from = at + start.size();
    }
    label.append(startCaption, from, std::string::npos);
    return label;
}

void CopyAllHashes()
{
    std::string startCaption = tk::GetControlText(StartButton);
    const char separator = tk::PathSeparator();
    std::string text;
    for (int row = 0; row < tk::CountListItems(TaskList); ++row) {
        // Read once, so that the label always belongs to the result beside it.
        std::string result = tk::GetListItemText(TaskList, row, 1);
        if (result == "Queued") {
            continue;
        }
        // One line whatever the name holds: a name with a line break must not
        // put lines of its own, a forged digest say, into the text.
        const std::string path = tk::GetListItemText(TaskList, row, 0);
        text += CopiedPath(path, separator);
        text += "\r\n";
        // A checksum file's row is labelled by its own entry's algorithm, as
        // a list of several algorithms needs for a row that got no digest.
        const std::string listed = RowAlgorithmName(row, path);
        text += listed.empty() ? ResultLabel(result, startCaption) : listed;
        text += ": ";
        text += result;
        text += "\r\n";
    }
    tk::PutClipboardText(text);
}

void StopWorkerAtExit()
{
    if (ActiveWorker == 0) {
        return;
    }
    tk::StopThread(ActiveWorker);
    tk::WaitForThreadEnd(ActiveWorker, ExitWaitMilliseconds);
    ActiveWorker = 0;
}
