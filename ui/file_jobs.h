// Work on files that may meet a drive that does not answer (a hung network
// share): reading a checksum file, listing dropped folders, saving. None of
// it runs on the user-interface thread; each job runs on a thread of its own
// and finishes on the user-interface thread at the job's notice.
//
// One job at a time: a second request while one is under way asks whether
// to stop waiting for the first (which may never end, and a queue behind it
// would only grow); if so, the first is given up on (its thread ends on its
// own, what it finds is dropped) and the second starts, else it is refused.
#pragma once

#include <functional>
#include <string>

// The detail of the notice (to TaskList) that a job has finished.
constexpr int FileJobDoneNotice = 1;

// Runs `work` on a thread of its own and then, on the user-interface thread,
// `finish` (from FinishFileJob, at the job's notice). What `work` writes for
// `finish` is seen there whole. False, and the user told so under `title`,
// when the user keeps waiting for another job or the thread cannot be
// started.
// `what` names the job in a refusal ("reading SHA256SUMS").
bool StartFileJob(const std::string& what, const char* title, std::function<void()> work,
                  std::function<void()> finish);
// While a job is under way: asks under `title` whether to stop waiting for
// it; true when the user keeps waiting. False when no job is under way (any
// more).
bool RefuseWhileBusy(const char* title);
// Whether a job is under way.
bool IsFileJobBusy();
// At the job's notice, on the user-interface thread.
void FinishFileJob();

// The folder part of a path, with its last separator ("" for a bare name),
// and the name after it.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);
