// Files and folders dropped on the window: listed on a file job's thread
// (a dropped folder may lie on a drive that does not answer), then queued.
#include "ui/drops.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/file_writing.h"
#include "platform/toolkit.h"
#include "ui/checksum_files.h"
#include "ui/file_jobs.h"
#include "ui/tasks_worker.h"
#include "ui/verification.h"
#include "ui/verification_marks.h"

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

const char* const DropTitle = "Queue dropped files";

void ApplyDrop(const std::vector<std::string>& files, bool whole)
{
    if (files.empty()) {
        // The rows stay as they were: a drop is no way to empty the list.
        tk::ShowMessage(DropTitle, "Nothing was queued: the dropped items hold no file that can be read (a folder "
                                   "may be empty, or its entries may not be open to you).");
        return;
    }
    ReplaceTaskRows(files);
    ForgetVerification();
    SetStartCaptionFromOption();
    if (!whole) {
        tk::ShowMessage(DropTitle, "Only the first " + std::to_string(MostDroppedFiles) + " files were queued.");
    }
}

// What the drop's job found.
struct Dropped {
    bool isList = false;  // a checksum file to verify
    ListForRows list;
    std::vector<std::string> files;
    bool whole = true;
};

void ListDroppedPaths(const std::vector<std::string>& paths, bool deep, bool onTaskList, Dropped& dropped)
{
    // One checksum file dropped on the task list is verified; anything else
    // is queued.
    if (onTaskList && paths.size() == 1 && LooksLikeChecksumFile(paths[0]) &&
        KindOfPath(paths[0]) == PathKind::File) {
        dropped.isList = true;
        ReadListForRows(paths[0], dropped.list);
        return;
    }
    for (const std::string& path : paths) {
        const PathKind kind = KindOfPath(path);
        if (kind == PathKind::File && dropped.files.size() < MostDroppedFiles) {
            dropped.files.push_back(path);
        } else if (kind == PathKind::Folder) {
            dropped.whole = AddFilesOfFolder(path, deep, dropped.files, MostDroppedFiles) && dropped.whole;
        }
    }
}

}  // namespace

void QueueDroppedPaths(const std::vector<std::string>& paths, bool deep, bool onTaskList)
{
    auto dropped = std::make_shared<Dropped>();
    StartFileJob(
        "reading the dropped files", DropTitle,
        [dropped, paths, deep, onTaskList] { ListDroppedPaths(paths, deep, onTaskList, *dropped); },
        [dropped, paths] {
            if (dropped->isList) {
                ApplyVerification(paths[0], std::move(dropped->list));
            } else {
                ApplyDrop(dropped->files, dropped->whole);
            }
        });
}
