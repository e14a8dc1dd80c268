// The task list's context menu and Ctrl+C, and where its events go.
#include "ui/task_list_menu.h"

#include <string>
#include <vector>

#include "ui/checksum_files.h"
#include "ui/checksum_saving.h"
#include "ui/copied_text.h"
#include "ui/drops.h"
#include "ui/file_jobs.h"
#include "ui/main_window.h"
#include "ui/tasks_worker.h"
#include "ui/verification.h"
#include "ui/verification_marks.h"

namespace {

void CopySelectedCell(int column)
{
    const int row = SelectedTaskRow();
    if (row < 0) {
        return;
    }
    const std::string text = tk::GetListItemText(TaskList, row, column);
    // A Results cell that holds no digest ("Queued", "?...", an unreadable
    // file) has nothing to copy.
    if (column == 1 && AlgorithmOfDigestLength(text.size()) == ChecksumAlgorithm::Unknown) {
        return;
    }
    // A path is escaped as in "Copy all hashes": a name with a line break or
    // a character that reorders the line unseen pastes as one honest line.
    tk::PutClipboardText(column == 0 ? CopiedPath(text, tk::PathSeparator()) : text);
}

// "Show in folder tree": the file asked for, while its folder is being
// selected in the tree (its folders may be read first).
struct Revealing {
    std::string folder;
    std::string name;
} revealing;

void ShowSelectedRowInTree()
{
    const int row = SelectedTaskRow();
    if (row < 0) {
        return;
    }
    const std::string path = tk::GetListItemText(TaskList, row, 0);
    revealing = {FolderOf(path), NameOf(path)};
    tk::SelectTab(MainPanel, FilesTab);
    tk::RevealTreeFolder(FolderTree, revealing.folder);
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
            AskAndVerifyChecksumFile();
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
            QueueDroppedPaths(paths, event.detail != 0, event.control == TaskList);
        }
        return true;
    }
    case tk::EventKind::Notice:
        if (event.control == TaskList && event.detail == FileJobDoneNotice) {
            FinishFileJob();
        } else if (event.control == TaskList && event.detail == VerificationEndedNotice) {
            tk::ShowMessage("Verify with checksum file", VerificationSummary());
        }
        return true;
    default:
        return false;
    }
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
