// The Tasks tab: the queue of files, the worker that hashes them one after
// another, and the buttons that start, pause, abort and copy.
#pragma once

#include <string>
#include <vector>

void CreateTasksTab();

// The task rows, which this tab owns.
// Appends one "Queued" row for a file to TaskList.
void AppendTaskRow(const std::string& path);
// Shows the Tasks tab with one "Queued" row for each of `paths`, in place of
// the rows it had; a run over those is stopped first (StopRunForNewRows).
void ReplaceTaskRows(const std::vector<std::string>& paths);
// The rows are about to be replaced ("Next", a drop, a checksum file): a run
// over the old ones, running or paused, is stopped as Abort stops it, so
// that no run goes on at its old row number in rows it never saw and Start
// starts a run over the new rows. The notice about the old rows goes. The
// rows are left to the caller.
void StopRunForNewRows();
// The first selected row; -1 when none is.
int SelectedTaskRow();
// Sets the Start caption after the first checked option ("Start SHA256").
void SetStartCaptionFromOption();

// The worker thread's routine: hashes the rows of TaskList from the first,
// one after another, holding the full ring a moment after each file. A run
// over a checksum file's entries has workers of its own instead, several at
// once and without that hold.
// Its argument is not used; it returns 0.
int HashWorker(int unused);

// The handlers of StartButton, PauseButton, AbortButton and CopyButton.
void StartWorker();
void TogglePause();
void AbortWorker();
void CopyAllHashes();

// The detail of the notice (to TaskList) that a verifying run has something
// new to show: rows taken up or done, the ring.
constexpr int VerifyingProgressNotice = 2;
// At that notice, on the user-interface thread: shows it, about 20 ms of
// it at a notice unless `whole` (another notice follows for the rest).
void ShowVerifyingProgress(bool whole = false);

// Whether the most recently started run is alive (a paused one is): its
// worker, or a verifying run whose rows are not all shown yet.
bool IsWorkerAlive();
// The workers of the most recently started run, for a watcher on another
// thread, which may ask tk::IsThreadAlive of each. On the user-interface
// thread.
std::vector<int> RunWorkerThreads();

// At shutdown: stops a worker that is still alive and waits a moment for its
// end; one blocked in a read that does not return is left (see ShutDown).
void StopWorkerAtExit();

// The label of a result in "Copy all hashes": the algorithm its length tells,
// or, for a row without a digest, the Start caption with "Start " removed.
std::string ResultLabel(const std::string& result, const std::string& startCaption);
