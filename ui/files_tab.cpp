// The Files tab. It keeps nothing of its own: the folder lives in the tree,
// the chosen files in the file list, the algorithm in the option buttons.
#include "ui/files_tab.h"

#include <string>
#include <vector>

#include "platform/toolkit.h"
#include "ui/main_window.h"
#include "ui/tasks_worker.h"
#include "ui/verification_marks.h"

namespace {

struct AlgorithmOption {
    int option;
    const char* caption;
};

constexpr AlgorithmOption AlgorithmOptions[] = {
    {OptionSha224, "SHA224"},
    {OptionSha256, "SHA256"},
    {OptionSha384, "SHA384"},
    {OptionSha512, "SHA512"},
};

}  // namespace

void CreateFilesTab()
{
    tk::CreateFolderTree(FolderTree, 0, 10, 245, 280);
    tk::SetAccessibleName(FolderTree, "Folders", "Choose the folder whose files are listed beside it.");
    tk::CreateFileList(FileList, 245, 10, 246, 280);
    tk::SetAccessibleName(FileList, "Files of the chosen folder",
                          "Select the files to hash, then choose an algorithm and press Next.");
    int x = 100;
    for (const AlgorithmOption& algorithm : AlgorithmOptions) {
        tk::CreateOptionButton(algorithm.option, x, 310, 60, 20, algorithm.caption);
        x += 70;
    }
    tk::SetChecked(OptionSha224, true);
    tk::CreatePushButton(NextButton, 150, 340, 200, 20, "Next");
}

void ShowTreeFolder()
{
    tk::SetRedraw(FileList, false);
    tk::SetFileListFolder(FileList, tk::GetControlText(FolderTree));
    tk::SetRedraw(FileList, true);
}

void QueueSelectedFiles()
{
    const std::string folder = tk::GetControlText(FolderTree);
    std::vector<std::string> paths;
    for (int entry : tk::SelectedListItems(FileList)) {
        paths.push_back(folder + tk::GetListItemText(FileList, entry, 0));
    }
    // In one step, a run over the old rows stopped first.
    ReplaceTaskRows(paths);
    ForgetVerification();

    ShowTreeFolder();
    SetStartCaptionFromOption();
}
