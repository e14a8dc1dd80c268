// The file-system thread's jobs; see file_jobs.h.
#include "ui/file_jobs.h"

#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/toolkit.h"
#include "ui/main_window.h"

namespace {

// One job. Its thread holds it too, so a job given up on (left waiting in a
// stalled mount) stays whole until its thread ends.
struct FileJob {
    std::function<void()> work;    // set before the thread starts, run by it
    std::function<void()> finish;  // on the user-interface thread only
    std::string what;              // for the refusal: what is still being done
    // Set by the thread once its work is done; under the lock, so that what
    // the work wrote is seen whole by whoever reads `done` under it.
    std::mutex lock;
    bool done = false;
};

// The job under way, on the user-interface thread; null when there is none.
std::shared_ptr<FileJob> current;

// Jobs handed to threads that have not taken them yet: each thread takes one.
std::mutex handOverLock;
std::deque<std::shared_ptr<FileJob>> handedOver;

int RunFileJob(int)
{
    std::shared_ptr<FileJob> job;
    {
        std::lock_guard<std::mutex> hold(handOverLock);
        job = std::move(handedOver.front());
        handedOver.pop_front();
    }
    job->work();
    {
        std::lock_guard<std::mutex> hold(job->lock);
        job->done = true;
    }
    tk::PostEvent(tk::Event{tk::EventKind::Notice, TaskList, FileJobDoneNotice});
    return 0;
}

}  // namespace

bool RefuseWhileBusy(const char* title)
{
    if (current == nullptr) {
        return false;
    }
    // The job may wait for a drive that never answers: the user may give up
    // on it. Its thread is left to end on its own; what it finds is dropped.
    if (tk::AskYesNo(title, "Still " + current->what +
                                "; try again once that is done.\n\nStop waiting for it and go on with this instead?")) {
        current = nullptr;
        return false;
    }
    return true;
}

bool StartFileJob(const std::string& what, const char* title, std::function<void()> work,
                  std::function<void()> finish)
{
    if (RefuseWhileBusy(title)) {
        return false;
    }
    auto job = std::make_shared<FileJob>();
    job->work = std::move(work);
    job->finish = std::move(finish);
    job->what = what;
    {
        std::lock_guard<std::mutex> hold(handOverLock);
        handedOver.push_back(job);
    }
    current = job;
    if (tk::StartThread(RunFileJob, 0) == 0) {
        std::lock_guard<std::mutex> hold(handOverLock);
        handedOver.pop_back();
        current = nullptr;
        tk::ShowMessage(title, "Could not start " + what + ".");
        return false;
    }
    return true;
}

bool IsFileJobBusy()
{
    return current != nullptr;
}

void FinishFileJob()
{
    if (current == nullptr) {
        return;  // a job given up on has ended
    }
    {
        std::lock_guard<std::mutex> hold(current->lock);
        if (!current->done) {
            return;  // the notice of a job given up on; this one still runs
        }
    }
    std::function<void()> finish = std::move(current->finish);
    current = nullptr;
    finish();
}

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
