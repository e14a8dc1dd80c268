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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <cstdint>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "digest/sha256_digests.h"
#include "digest/sha512_digests.h"
#include "platform/file_layer.h"
#include "platform/toolkit.h"
#include "ui/copied_text.h"
#include "ui/main_window.h"
#include "ui/progress_ring.h"
#include "ui/row_sweeps.h"
#include "ui/verification_marks.h"

namespace {

// The threads of the most recently started run: the one worker of a run
// that "Next" queued, or the workers of a verifying run; empty before the
// first. Beside them the run's helpers, which it does not wait for: the
// measurer of its files' lengths, and a verifying run's pace keeper. Used
// by the user-interface thread alone.
std::vector<int> RunThreads;
std::vector<int> HelperThreads;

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

// The lengths of the rows' files, for the ring's words, in order; 0 for one
// that cannot be opened. On a thread of its own, which the run does not wait
// for: a file on a drive that does not answer holds up its own measure and
// no row. The argument is the run's number (BeginProgressWords).
int MeasuringNextRows(int run)
{
    try {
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
            tk::ThreadSafePoint();  // a stopped measure tells nothing
            NoteFileLength(run, row, length);
        }
    } catch (const tk::ThreadStopped&) {
    }
    return 0;
}

// ---- the verifying run -------------------------------------------------------
//
// A run over a checksum file's entries has no pause between files and hashes
// several at once: one worker per core, each taking the next row. The
// workers touch no control: they take the paths from the entries and leave
// what they find here, and the user-interface thread shows it in batches, at
// notice that the run's pace keeper posts every 50 ms while there is
// something new (a row taken up or done, a file's percentage), so that
// neither a worker that ends nor one that stalls can leave a row unshown. A
// file that stalls
// holds up its own worker only; the others go on with the other rows. The
// lengths of the files, for the ring's words, are measured on a thread of
// their own, so that a stalled file keeps no row from being hashed.

constexpr int MostVerifyingWorkers = 16;
constexpr int NoticeEveryMilliseconds = 50;
// Copied text goes into the clipboard's draft in pieces of about this size.
constexpr std::size_t ClipboardPiece = std::size_t{1} << 20;
// At a notice, rows are shown RowsShownAtATime at a time for about
// ShowingMilliseconds; the workers keep at most MostRowsUnshown rows ahead.
constexpr int ShowingMilliseconds = 20;
constexpr std::size_t RowsShownAtATime = 128;
constexpr int MostRowsUnshown = 8192;

struct VerifyRun {
    int rows = 0;  // set before the threads start
    std::atomic<int> workers{0};
    std::chrono::steady_clock::time_point started;
    std::atomic<int> next{0};       // the next row to take up
    std::atomic<int> ended{0};      // workers that went past the last row
    std::atomic<int> rowsDone{0};
    std::atomic<int> unshown{0};  // rows done and not yet taken to be shown
    std::atomic<bool> changed{false};        // something new since the last notice
    std::atomic<bool> noticeWaiting{false};  // a notice is posted and not yet served
    bool pacing = false;  // whether the pace keeper runs; set before the workers start
    // Per worker: the row it hashes and that file's percentage (-1: none).
    std::unique_ptr<std::atomic<int>[]> slotRow;
    std::unique_ptr<std::atomic<int>[]> slotPercent;
    // From the measuring thread: lengths[row] is written before `measured`
    // passes `row`.
    std::vector<std::int64_t> lengths;
    std::atomic<int> measured{0};

    struct Done {
        int row;
        std::string path;
        std::string result;
        RowOutcome outcome;
    };
    std::mutex lock;  // the two lists below
    std::deque<int> taken;
    std::deque<Done> done;

    // The user-interface thread's own.
    bool paused = false;
    std::int64_t doneBytes = 0;      // of the rows shown done whose length is known
    std::vector<int> unmeasuredDone;  // rows shown done whose length is not known yet
    int shownRowsDone = 0;
    double lastSweep = -1.0;
};

// The run the user-interface thread shows; null when none is.
std::shared_ptr<VerifyRun> shownRun;
// The run handed to the threads being started.
std::mutex handOverLock;
std::shared_ptr<VerifyRun> handedOver;

thread_local VerifyRun* runOfThread = nullptr;
thread_local int slotOfThread = 0;

std::shared_ptr<VerifyRun> HandedOverRun()
{
    std::lock_guard<std::mutex> hold(handOverLock);
    return handedOver;
}

// Asks the user-interface thread to show what is new, unless a notice is
// waiting already (it will show it).
void AskToShow(VerifyRun& run)
{
    run.changed.store(false);
    if (!run.noticeWaiting.exchange(true)) {
        tk::PostEvent(tk::Event{tk::EventKind::Notice, TaskList, VerifyingProgressNotice});
    }
}

// The pace keeper: every 50 ms, a notice if there is something new; the
// last one once every worker has ended, at which the run's end is shown.
int PacingWorker(int)
{
    tk::ThreadSafePoint();
    const std::shared_ptr<VerifyRun> run = HandedOverRun();
    try {
        for (;;) {
            // In short steps, so that a stop is met at once.
            for (int slept = 0; slept < NoticeEveryMilliseconds; slept += 10) {
                tk::SleepMilliseconds(10);
                tk::ThreadSafePoint();
            }
            const bool ended = run->ended.load() == run->workers;
            if (ended || run->changed.load()) {
                AskToShow(*run);
            }
            if (ended) {
                break;
            }
        }
    } catch (const tk::ThreadStopped&) {
    }
    return 0;
}

// The progress routine of a verifying worker's digests: no drawing and no
// hold, only the percentage for the ring.
int VerifyingProgress(std::int32_t percent)
{
    tk::ThreadSafePoint();
    VerifyRun& run = *runOfThread;
    run.slotPercent[slotOfThread].store(std::clamp(int(percent), 0, 100), std::memory_order_relaxed);
    run.changed.store(true);
    return 0;
}

void VerifyRowOfRun(VerifyRun& run, int row)
{
    const std::string path = VerificationRowPath(row);
    {
        std::lock_guard<std::mutex> hold(run.lock);
        run.taken.push_back(row);
    }
    run.slotRow[slotOfThread].store(row, std::memory_order_relaxed);
    run.slotPercent[slotOfThread].store(0, std::memory_order_relaxed);
    run.changed.store(true);
    const RowCheck check = CheckOfRow(row, path);
    DigestText result = check.result;
    if (!check.known) {
        const FileDigest digest = FileDigestOf(check.algorithm);
        result = digest(path, VerifyingProgress, tk::ThreadSafePoint);
    }
    tk::ThreadSafePoint();  // a paused worker changes no row
    RowOutcome outcome = NoteRowResult(row, path, result);
    {
        std::lock_guard<std::mutex> hold(run.lock);
        run.done.push_back(VerifyRun::Done{row, path, std::move(result), std::move(outcome)});
        run.unshown.fetch_add(1, std::memory_order_relaxed);
        run.slotPercent[slotOfThread].store(-1, std::memory_order_relaxed);
    }
    run.rowsDone.fetch_add(1);
    run.changed.store(true);
}

int VerifyingWorker(int slot)
{
    tk::ThreadSafePoint();
    const std::shared_ptr<VerifyRun> run = HandedOverRun();
    runOfThread = run.get();
    slotOfThread = slot;
    try {
        for (;;) {
            tk::ThreadSafePoint();
            // Not far ahead of what the window has shown: the rows done and
            // not yet shown are bounded, and so is their memory.
            while (run->unshown.load(std::memory_order_relaxed) > MostRowsUnshown) {
                tk::SleepMilliseconds(1);
                tk::ThreadSafePoint();
            }
            const int row = run->next.fetch_add(1);
            if (row >= run->rows) {
                break;
            }
            VerifyRowOfRun(*run, row);
        }
        if (run->ended.fetch_add(1) + 1 == run->workers && !run->pacing) {
            // The last one out, with no pace keeper: what is left is shown,
            // and with it the run's end.
            AskToShow(*run);
        }
    } catch (const tk::ThreadStopped&) {
        // Aborted or closing: the rows are the user-interface thread's.
    } catch (const std::exception&) {
        // Out of memory: this worker ends; the rows it would have taken
        // are left unchecked, and the summary says so.
    }
    runOfThread = nullptr;
    return 0;
}

int MeasuringWorker(int)
{
    tk::ThreadSafePoint();
    const std::shared_ptr<VerifyRun> run = HandedOverRun();
    try {
        for (int row = 0; row < run->rows; ++row) {
            tk::ThreadSafePoint();
            std::int64_t length = 0;
            if (ReadFile* file = OpenReadFile(VerificationRowPath(row))) {
                length = ReadFileLength(file);
                CloseReadFile(file);
            }
            run->lengths[std::size_t(row)] = length < 0 ? 0 : length;
            run->measured.store(row + 1, std::memory_order_release);
        }
    } catch (const tk::ThreadStopped&) {
    }
    return 0;
}

void StartVerifyingRun(int rows)
{
    auto run = std::make_shared<VerifyRun>();
    run->rows = rows;
    // Two at least, so that a stalled file holds up only its own row on a
    // machine of one core too.
    const int cores = int(std::max(2u, std::thread::hardware_concurrency()));
    run->workers = std::min({cores, rows, MostVerifyingWorkers});
    run->slotRow = std::make_unique<std::atomic<int>[]>(std::size_t(run->workers));
    run->slotPercent = std::make_unique<std::atomic<int>[]>(std::size_t(run->workers));
    for (int slot = 0; slot < run->workers; ++slot) {
        run->slotRow[slot].store(-1);
        run->slotPercent[slot].store(-1);
    }
    run->lengths.assign(std::size_t(rows), 0);
    run->started = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> hold(handOverLock);
        handedOver = run;
    }
    shownRun = run;
    EndProgressWords();
    // The pace keeper first: the workers need to know whether it runs.
    if (const int pacer = tk::StartThread(PacingWorker, 0)) {
        HelperThreads.push_back(pacer);
        run->pacing = true;
    }
    for (int slot = 0; slot < run->workers; ++slot) {
        if (const int thread = tk::StartThread(VerifyingWorker, slot)) {
            RunThreads.push_back(thread);
        }
    }
    if (RunThreads.empty()) {
        for (int thread : HelperThreads) {
            tk::StopThread(thread);
        }
        shownRun = nullptr;  // nothing is shown, Start may be pressed again
        return;
    }
    // Fewer workers than asked for: the run ends when those that started do.
    if (int(RunThreads.size()) < run->workers) {
        run->workers = int(RunThreads.size());
    }
    if (const int measurer = tk::StartThread(MeasuringWorker, 0)) {
        HelperThreads.push_back(measurer);
    }
}

// The ring and its words for the run: its share of the rows done, files
// under way counted by their percentage.
void ShowVerifyingRing(VerifyRun& run)
{
    const int measured = run.measured.load(std::memory_order_acquire);
    std::vector<int> stillUnmeasured;
    for (int row : run.unmeasuredDone) {
        if (row < measured) {
            run.doneBytes += run.lengths[std::size_t(row)];
        } else {
            stillUnmeasured.push_back(row);
        }
    }
    run.unmeasuredDone = std::move(stillUnmeasured);
    double share = run.shownRowsDone;
    std::int64_t bytes = run.doneBytes;
    for (int slot = 0; slot < run.workers; ++slot) {
        const int percent = run.slotPercent[slot].load(std::memory_order_relaxed);
        const int row = run.slotRow[slot].load(std::memory_order_relaxed);
        if (percent >= 0 && row >= 0) {
            share += percent / 100.0;
            if (row < measured) {
                bytes += run.lengths[std::size_t(row)] / 100 * percent;
            }
        }
    }
    const int file = std::min(run.shownRowsDone + 1, run.rows);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - run.started).count();
    if (measured == run.rows) {
        std::int64_t total = 0;
        for (std::int64_t length : run.lengths) {
            total += length;
        }
        SetProgressWords(ProgressWords(file, run.rows, std::min(bytes, total), total, seconds));
    } else {
        SetProgressWords("file " + std::to_string(file) + " of " + std::to_string(run.rows));
    }
    const double sweep = run.rows > 0 ? std::min(360.0, 360.0 * share / run.rows) : 0.0;
    if (sweep != run.lastSweep || measured == run.rows) {
        DrawProgressRing(sweep, ProgressRing);
        run.lastSweep = sweep;
    }
}

}  // namespace

void ShowVerifyingProgress(bool whole)
{
    if (shownRun == nullptr || shownRun->paused) {
        return;  // a notice of a run stopped since; or shown at Resume
    }
    VerifyRun& run = *shownRun;
    run.noticeWaiting.store(false);
    // Rows a little at a time, for about 20 ms at a notice: workers that
    // outrun the window (a list of missing files, say) leave the rest to the
    // next notice, posted at once, and the window serves what waits in
    // between.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ShowingMilliseconds);
    int shown = 0;
    int scroll = 0;
    bool more = true;
    while (more && (whole || std::chrono::steady_clock::now() < deadline)) {
        std::vector<int> taken;
        std::vector<VerifyRun::Done> done;
        {
            std::lock_guard<std::mutex> hold(run.lock);
            const std::size_t takenNow = std::min(run.taken.size(), RowsShownAtATime);
            taken.assign(run.taken.begin(), run.taken.begin() + std::ptrdiff_t(takenNow));
            run.taken.erase(run.taken.begin(), run.taken.begin() + std::ptrdiff_t(takenNow));
            const std::size_t doneNow = std::min(run.done.size(), RowsShownAtATime);
            done.assign(std::make_move_iterator(run.done.begin()),
                        std::make_move_iterator(run.done.begin() + std::ptrdiff_t(doneNow)));
            run.done.erase(run.done.begin(), run.done.begin() + std::ptrdiff_t(doneNow));
            run.unshown.fetch_sub(int(doneNow), std::memory_order_relaxed);
            more = !run.taken.empty() || !run.done.empty();
        }
        for (int row : taken) {
            tk::SetListItemChecked(TaskList, row, true);
            tk::ClearListItemSelection(TaskList, row);
            tk::SetListItemText(TaskList, row, 1, "?...");
            NoteRowStarted(row);
        }
        for (const VerifyRun::Done& row : done) {
            tk::SetListItemResultIf(TaskList, row.row, 1, row.result, row.outcome.tip, row.outcome.marked,
                                    row.outcome.mark, 0, row.path);
            run.unmeasuredDone.push_back(row.row);
            scroll += row.row > 8 ? 14 : 0;  // from the tenth row on, keep the latest in view
        }
        shown += int(done.size());
    }
    if (more && !run.noticeWaiting.exchange(true)) {
        tk::PostEvent(tk::Event{tk::EventKind::Notice, TaskList, VerifyingProgressNotice});
    }
    if (scroll > 0) {
        tk::ScrollList(TaskList, 0, scroll);
    }
    run.shownRowsDone += shown;
    const bool ended = run.ended.load() == run.workers && run.shownRowsDone == run.rowsDone.load();
    if (ended) {
        // Every row is shown: the ring goes, and a measure still under way
        // (held up by a stalled file) is not waited for.
        for (int thread : HelperThreads) {
            tk::StopThread(thread);
        }
        EndProgressWords();
        DrawProgressRing(0.0, ProgressRing);
        shownRun = nullptr;
        NoteRunEnded();  // the summary
        return;
    }
    ShowVerifyingRing(run);
}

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
    const std::vector<int> rows = tk::SelectedListItems(TaskList);
    return rows.empty() ? -1 : rows.front();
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
    // A verifying run lasts until its last rows are shown.
    return shownRun != nullptr ||
           std::any_of(RunThreads.begin(), RunThreads.end(), [](int thread) { return tk::IsThreadAlive(thread); });
}

std::vector<int> RunWorkerThreads()
{
    return RunThreads;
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
    // The last run has ended, or was stopped and may still be blocked in a
    // read: either way it touches nothing any more.
    RunThreads.clear();
    for (int thread : HelperThreads) {
        tk::StopThread(thread);  // a verifying run's, between its end and its last notice
    }
    HelperThreads.clear();
    shownRun = nullptr;
    const int verifying = CountVerificationRows();
    if (verifying > 0 && verifying == tk::CountListItems(TaskList)) {
        StartVerifyingRun(verifying);
        return;
    }
    const int words = BeginProgressWords(tk::CountListItems(TaskList));
    if (const int thread = tk::StartThread(HashWorker, 0)) {
        RunThreads.push_back(thread);
        if (const int measurer = tk::StartThread(MeasuringNextRows, words)) {
            HelperThreads.push_back(measurer);
        }
    }
}

void TogglePause()
{
    if (!IsWorkerAlive()) {
        return;
    }
    std::vector<int> threads = RunThreads;
    threads.insert(threads.end(), HelperThreads.begin(), HelperThreads.end());
    if (tk::GetControlText(PauseButton) == "Pause") {
        for (int thread : threads) {
            tk::SuspendThread(thread);
        }
        if (shownRun != nullptr) {
            ShowVerifyingProgress(true);  // all that was done before the pause
            shownRun->paused = true;
        }
        tk::SetControlText(PauseButton, "Resume");
    } else {
        for (int thread : threads) {
            tk::ResumeThread(thread);
        }
        if (shownRun != nullptr) {
            shownRun->paused = false;
            ShowVerifyingProgress();
        }
        tk::SetControlText(PauseButton, "Pause");
    }
}

namespace {

// Stops the run's threads and gives them `milliseconds` in all to end (they
// are normally at a safe point already); one blocked in the system is left.
void StopRun(int milliseconds)
{
    std::vector<int> threads = RunThreads;
    threads.insert(threads.end(), HelperThreads.begin(), HelperThreads.end());
    for (int thread : threads) {
        tk::StopThread(thread);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (int thread : threads) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        tk::WaitForThreadEnd(thread, std::max(0, int(left.count())));
    }
    shownRun = nullptr;
}

}  // namespace

void AbortWorker()
{
    if (!IsWorkerAlive()) {
        return;
    }
    StopRun(AbortWaitMilliseconds);
    NoteTaskRowsChanged();
    tk::ClearListItems(TaskList);
    ForgetVerification();
    EndProgressWords();
    DrawProgressRing(0.0, ProgressRing);
}

void StopRunForNewRows()
{
    NoteTaskRowsChanged();
    tk::HideNotice(TaskNotice);  // it spoke of the rows that were
    if (!IsWorkerAlive()) {
        return;
    }
    StopRun(AbortWaitMilliseconds);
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
    // Gone through in slices: a list may have a million rows. The text is
    // put on the clipboard once every row is in it.
    struct Copy {
        std::string startCaption = tk::GetControlText(StartButton);
        char separator = tk::PathSeparator();
        std::string text;  // the rows not yet in the draft
        std::shared_ptr<tk::ClipboardDraft> draft = tk::StartClipboardDraft();
    };
    auto copy = std::make_shared<Copy>();
    SweepTaskRows(
        [copy](int row) {
            // Read once, so that the label always belongs to the result beside it.
            std::string result = tk::GetListItemText(TaskList, row, 1);
            if (result == "Queued") {
                return true;
            }
            // One line whatever the name holds: a name with a line break must
            // not put lines of its own, a forged digest say, into the text.
            const std::string path = tk::GetListItemText(TaskList, row, 0);
            std::string& text = copy->text;
            text += CopiedPath(path, copy->separator);
            text += "\r\n";
            // A checksum file's row is labelled by its own entry's algorithm,
            // as a list of several algorithms needs for a row that got no
            // digest.
            const std::string listed = RowAlgorithmName(row, path);
            text += listed.empty() ? ResultLabel(result, copy->startCaption) : listed;
            text += ": ";
            text += result;
            text += "\r\n";
            if (text.size() >= ClipboardPiece) {
                tk::AddToClipboardDraft(*copy->draft, std::exchange(text, std::string()));
            }
            return true;
        },
        [copy](bool whole) {
            if (whole) {
                tk::AddToClipboardDraft(*copy->draft, copy->text);
                tk::PutClipboardDraft(*copy->draft);
            } else {
                tk::ShowNotice(TaskNotice, "The rows changed before every hash was copied: nothing was copied.",
                               true);
            }
        });
}

void StopWorkerAtExit()
{
    if (RunThreads.empty() && HelperThreads.empty()) {
        return;
    }
    StopRun(ExitWaitMilliseconds);
    RunThreads.clear();
    HelperThreads.clear();
}
