// The task list's context menu and Ctrl+C, and where its events go.
#include "ui/task_list_menu.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/checksum_files.h"
#include "ui/checksum_saving.h"
#include "ui/copied_text.h"
#include "ui/drops.h"
#include "ui/file_jobs.h"
#include "ui/main_window.h"
#include "ui/row_sweeps.h"
#include "ui/text_tab.h"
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

void CopyChecksumLines()
{
    const char separator = tk::PathSeparator();
    const int selected = SelectedTaskRow();
    if (selected >= 0) {
        const std::string result = tk::GetListItemText(TaskList, selected, 1);
        if (AlgorithmOfDigestLength(result.size()) == ChecksumAlgorithm::Unknown) {
            tk::ShowNotice(TaskNotice, "No row has a digest yet: nothing was copied.", true);
            return;
        }
        tk::PutClipboardText(ChecksumLinesOf({{tk::GetListItemText(TaskList, selected, 0), result}}, separator));
        return;
    }
    // Every row with a digest, in two sweeps over the rows (there may be a
    // million): the folder they share, then their lines.
    struct Lines {
        bool any = false;
        std::string folder;
        std::string text;  // the lines not yet in the draft
        std::shared_ptr<tk::ClipboardDraft> draft = tk::StartClipboardDraft();
    };
    auto lines = std::make_shared<Lines>();
    auto changed = [] {
        tk::ShowNotice(TaskNotice, "The rows changed before every line was copied: nothing was copied.", true);
    };
    auto writeLines = [lines, separator](int row) {
        const std::string result = tk::GetListItemText(TaskList, row, 1);
        if (AlgorithmOfDigestLength(result.size()) != ChecksumAlgorithm::Unknown) {
            const std::string path = tk::GetListItemText(TaskList, row, 0);
            lines->text += ChecksumLine(
                result, lines->folder.empty() ? path : NameInChecksumFile(path, lines->folder, separator), separator);
            if (lines->text.size() >= (std::size_t{1} << 20)) {
                tk::AddToClipboardDraft(*lines->draft, std::exchange(lines->text, std::string()));
            }
        }
        return true;
    };
    SweepTaskRows(
        [lines, separator](int row) {
            const std::string result = tk::GetListItemText(TaskList, row, 1);
            if (AlgorithmOfDigestLength(result.size()) != ChecksumAlgorithm::Unknown) {
                const std::string path = tk::GetListItemText(TaskList, row, 0);
                if (!lines->any) {
                    lines->any = true;
                    lines->folder = FolderOf(path);
                }
                NarrowToSharedFolder(lines->folder, path, separator);
            }
            return true;
        },
        [lines, changed, writeLines](bool whole) {
            if (!whole) {
                changed();
            } else if (!lines->any) {
                tk::ShowNotice(TaskNotice, "No row has a digest yet: nothing was copied.", true);
            } else {
                SweepTaskRows(writeLines, [lines, changed](bool whole) {
                    if (whole) {
                        tk::AddToClipboardDraft(*lines->draft, lines->text);
                        tk::PutClipboardDraft(*lines->draft);
                    } else {
                        changed();
                    }
                });
            }
        });
}

// "Compare with clipboard": whether the selected row's digest is the one on
// the clipboard, told on the row (its mark and its Results tooltip) and in
// the notice, which screen readers speak.
void CompareRowWithClipboard()
{
    const int row = SelectedTaskRow();
    if (row < 0) {
        tk::ShowNotice(TaskNotice, "Select the row to compare with the clipboard first.", true);
        return;
    }
    const std::string digest = tk::GetListItemText(TaskList, row, 1);
    const ChecksumAlgorithm algorithm = AlgorithmOfDigestLength(digest.size());
    const std::string name = NameOf(tk::GetListItemText(TaskList, row, 0));
    if (algorithm == ChecksumAlgorithm::Unknown) {
        tk::ShowNotice(TaskNotice, name + " has no digest yet to compare.", true);
        return;
    }
    const std::string pasted = DigestInText(tk::GetClipboardText());
    if (pasted.empty()) {
        tk::ShowNotice(TaskNotice, "The clipboard holds no digest.", true);
        return;
    }
    const std::string kind = ChecksumAlgorithmName(algorithm);
    std::string said;
    tk::RowMark mark = tk::RowMark::Mismatch;
    if (pasted == digest) {
        mark = tk::RowMark::Match;
        said = name + ": equals the digest on the clipboard (" + kind + ").";
    } else if (pasted.size() == digest.size()) {
        said = name + ": differs from the digest on the clipboard (" + kind + ").";
    } else {
        said = name + ": the clipboard's digest (" + std::to_string(pasted.size()) + " hex digits) is no " + kind +
               " digest.";
    }
    tk::SetListItemMark(TaskList, row, mark);
    tk::SetListItemTip(TaskList, row, 1, said + "\n" + digest);
    tk::ShowNotice(TaskNotice, said, mark != tk::RowMark::Match);
}

// "Remove": the selected row goes, with its entry of a checksum file. Not
// during a run, which knows its rows by their place.
void RemoveSelectedRow()
{
    const int row = SelectedTaskRow();
    if (row < 0) {
        return;
    }
    if (IsWorkerAlive()) {
        tk::ShowNotice(TaskNotice, "Rows can be removed once the run has ended, or after Abort.", true);
        return;
    }
    NoteTaskRowsChanged();
    tk::RemoveListItem(TaskList, row);
    ForgetVerificationRow(row);
}

// What a key of the Files or Tasks tab does.
void PressTaskKey(int key)
{
    switch (key) {
    case VerifyKey:
        AskAndVerifyChecksumFile();
        break;
    case SaveKey:
        SaveChecksumFile();
        break;
    case StartKey:
        StartWorker();
        break;
    case RemoveKey:
        RemoveSelectedRow();
        break;
    case CopyLinesKey:
        CopyChecksumLines();
        break;
    case CompareKey:
        CompareRowWithClipboard();
        break;
    default:
        break;
    }
}

}  // namespace

void NarrowToSharedFolder(std::string& folder, const std::string& path, char separator)
{
    std::size_t same = 0;
    while (same < folder.size() && same < path.size() && folder[same] == path[same]) {
        ++same;
    }
    folder.resize(same);
    const std::size_t last = folder.rfind(separator);
    folder.resize(last == std::string::npos ? 0 : last + 1);
}

std::string ChecksumLinesOf(const std::vector<CopiedRow>& rows, char separator)
{
    // The folder every row lies in (its path up to a separator), so that the
    // lines paste into a list kept there.
    std::string folder = rows.empty() ? std::string() : FolderOf(rows.front().path);
    for (const CopiedRow& row : rows) {
        NarrowToSharedFolder(folder, row.path, separator);
    }
    std::string lines;
    for (const CopiedRow& row : rows) {
        lines += ChecksumLine(row.digest, folder.empty() ? row.path : NameInChecksumFile(row.path, folder, separator),
                              separator);
    }
    return lines;
}

void CreateTaskListExtras()
{
    tk::SetListMenu(TaskList, {"Verify with checksum file\xE2\x80\xA6\tCtrl+O",
                               "Save as checksum file\xE2\x80\xA6\tCtrl+S", "",
                               "Copy digest\tCtrl+C", "Copy path", "Show in folder tree", "",
                               "Copy as checksum lines\tCtrl+Shift+C", "Compare with clipboard\tCtrl+Shift+V", "",
                               "Remove\tDelete"});
    // In the order of TaskKey; the Files tab has the first three.
    const std::vector<std::string> keys = {"Ctrl+O", "Ctrl+S", "F5", "Delete", "Ctrl+Shift+C", "Ctrl+Shift+V"};
    tk::SetPageShortcuts(MainPanel, TasksTab, TaskList, keys);
    tk::SetPageShortcuts(MainPanel, FilesTab, FileList, {keys.begin(), keys.begin() + 3});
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
        } else if (event.detail == CopyLinesEntry) {
            CopyChecksumLines();
        } else if (event.detail == CompareEntry) {
            CompareRowWithClipboard();
        } else if (event.detail == RemoveEntry) {
            RemoveSelectedRow();
        }
        return true;
    case tk::EventKind::ShortcutKey:
        if (event.control != TaskList && event.control != FileList) {
            return false;
        }
        PressTaskKey(event.detail);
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
        } else if (event.control == TaskList && event.detail == RowSweepNotice) {
            ContinueRowSweep();
        } else if (event.control == TaskList && event.detail == VerifyingProgressNotice) {
            ShowVerifyingProgress();
        } else if (event.control == TaskList && event.detail == VerificationEndedNotice) {
            // Without blocking and beside the rows it speaks of.
            tk::ShowNotice(TaskNotice, VerificationSummary(), VerificationFoundFaults());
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
