// The file-system thread's jobs; see file_jobs.h.
#include "ui/file_jobs.h"

#include <mutex>
#include <utility>

#include "platform/toolkit.h"
#include "ui/main_window.h"

namespace {

struct FileJob {
    // On the user-interface thread only.
    bool busy = false;
    std::string what;  // for the refusal: what is still being done
    std::function<void()> finish;
    // Set before the thread starts, run by it.
    std::function<void()> work;
    // Taken by the thread once its work is done, and by the user-interface
    // thread before it finishes the job: what the work wrote is seen whole.
    std::mutex lock;
} job;

int RunFileJob(int)
{
    job.work();
    {
        std::lock_guard<std::mutex> hold(job.lock);
    }
    tk::PostEvent(tk::Event{tk::EventKind::Notice, TaskList, FileJobDoneNotice});
    return 0;
}

}  // namespace

bool RefuseWhileBusy(const char* title)
{
    if (job.busy) {
        tk::ShowMessage(title, "Still " + job.what + "; try again once that is done.");
    }
    return job.busy;
}

bool StartFileJob(const std::string& what, const char* title, std::function<void()> work,
                  std::function<void()> finish)
{
    if (RefuseWhileBusy(title)) {
        return false;
    }
    job.work = std::move(work);
    job.finish = std::move(finish);
    job.what = what;
    job.busy = tk::StartThread(RunFileJob, 0) != 0;
    if (!job.busy) {
        tk::ShowMessage(title, "Could not start " + what + ".");
    }
    return job.busy;
}

bool IsFileJobBusy()
{
    return job.busy;
}

void FinishFileJob()
{
    {
        std::lock_guard<std::mutex> hold(job.lock);
    }
    std::function<void()> finish = std::move(job.finish);
    job.finish = nullptr;
    job.busy = false;
    if (finish) {
        finish();
    }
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
