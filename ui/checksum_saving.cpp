// "Save as checksum file…". The target is looked at and written by file jobs
// (it may lie on a drive that does not answer); the question whether to
// replace it comes between the two, on the user-interface thread.
#include "ui/checksum_saving.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_writing.h"
#include "platform/toolkit.h"
#include "ui/checksum_files.h"
#include "ui/file_jobs.h"
#include "ui/main_window.h"
#include "ui/row_sweeps.h"

namespace {

const char* const SaveTitle = "Save as checksum file";

constexpr ChecksumAlgorithm Algorithms[] = {ChecksumAlgorithm::Sha224, ChecksumAlgorithm::Sha256,
                                            ChecksumAlgorithm::Sha384, ChecksumAlgorithm::Sha512};

// What a save carries from one step to the next.
struct PendingSave {
    std::string text;
    std::string target;
    std::size_t saved = 0;
    std::size_t leftOut = 0;
    ChecksumAlgorithm algorithm = ChecksumAlgorithm::Unknown;
    // Written by the jobs.
    PathKind targetKind = PathKind::Missing;
    bool ok = false;
    std::string reason;
};

void SaveWritten(const PendingSave& save)
{
    const std::string& target = save.target;
    if (!save.ok) {
        tk::ShowMessage(SaveTitle, "Could not save " + target + ": " + save.reason + ".");
        return;
    }
    // Said without blocking, also when nothing was left out: how many, and
    // where.
    const std::size_t leftOut = save.leftOut;
    std::string said = "Saved " + std::to_string(save.saved) + (save.saved == 1 ? " digest. " : " digests. ");
    if (leftOut > 0) {
        said += std::to_string(leftOut) + (leftOut == 1 ? " row without a " : " rows without a ") +
                ChecksumAlgorithmName(save.algorithm) + " digest " + (leftOut == 1 ? "was" : "were") + " left out. ";
    }
    tk::ShowNotice(TaskNotice, said + "Written to " + target + ".", false);
}

// The target has been looked at: ask before replacing, then write.
void SaveLooked(const std::shared_ptr<PendingSave>& save)
{
    const std::string& target = save->target;
    const PathKind kind = save->targetKind;
    if (kind == PathKind::Folder || kind == PathKind::Other) {
        tk::ShowMessage(SaveTitle, target + " is not a file; nothing was saved.");
        return;
    }
    if (kind == PathKind::File && !tk::AskYesNo(SaveTitle, target + " already exists. Replace it?")) {
        return;
    }
    StartFileJob(
        "saving " + target, SaveTitle, [save] { save->ok = ReplaceFileContents(save->target, save->text, save->reason); },
        [save] { SaveWritten(*save); });
}

// The target is chosen, and the rows of the algorithm written into the
// text for it.
void AskAndSave(const std::shared_ptr<PendingSave>& save, const std::string& firstPath)
{
    const std::string target =
        tk::AskSaveFileName(SaveTitle, FolderOf(firstPath), SuggestedChecksumFileName(save->algorithm));
    if (target.empty()) {
        return;
    }
    save->target = target;
    SweepTaskRows(
        [save, separator = tk::PathSeparator(), folder = FolderOf(target)](int row) {
            const std::string result = tk::GetListItemText(TaskList, row, 1);
            if (AlgorithmOfDigestLength(result.size()) != save->algorithm) {
                ++save->leftOut;
                return true;
            }
            const std::string path = tk::GetListItemText(TaskList, row, 0);
            save->text += ChecksumLine(result, NameInChecksumFile(path, folder, separator), separator);
            ++save->saved;
            return true;
        },
        [save](bool whole) {
            if (whole && save->saved == 0) {
                tk::ShowMessage(SaveTitle, "No row has a digest yet: start the run first.");
                return;
            }
            if (!whole) {
                tk::ShowNotice(TaskNotice, "The rows changed before every digest was written: nothing was saved.",
                               true);
                return;
            }
            StartFileJob(
                "saving " + save->target, SaveTitle, [save] { save->targetKind = KindOfPath(save->target); },
                [save] { SaveLooked(save); });
        });
}

}  // namespace

void SaveChecksumFile()
{
    if (RefuseWhileBusy(SaveTitle)) {
        return;
    }
    // The rows are gone through in slices (there may be a million): first
    // to the first digest of the algorithm, which decides the folder the
    // dialog opens in, then, once the target is chosen, into the text.
    auto save = std::make_shared<PendingSave>();
    const std::string caption = tk::GetControlText(StartButton);
    for (ChecksumAlgorithm option : Algorithms) {
        if (caption == std::string("Start ") + ChecksumAlgorithmName(option)) {
            save->algorithm = option;
        }
    }
    auto firstPath = std::make_shared<std::string>();
    SweepTaskRows(
        [save, firstPath](int row) {
            const ChecksumAlgorithm of = AlgorithmOfDigestLength(tk::GetListItemText(TaskList, row, 1).size());
            if (of == ChecksumAlgorithm::Unknown ||
                (save->algorithm != ChecksumAlgorithm::Unknown && of != save->algorithm)) {
                return true;
            }
            save->algorithm = of;
            *firstPath = tk::GetListItemText(TaskList, row, 0);
            return false;
        },
        [save, firstPath](bool whole) {
            if (whole && firstPath->empty()) {
                tk::ShowMessage(SaveTitle, "No row has a digest yet: start the run first.");
            } else if (whole) {
                AskAndSave(save, *firstPath);
            }
        });
}
