// "Verify with checksum file…": reading the list and putting its entries in
// the rows.
#include "ui/verification.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_layer.h"
#include "platform/toolkit.h"
#include "ui/file_jobs.h"
#include "ui/main_window.h"
#include "ui/tasks_worker.h"
#include "ui/verification_marks.h"

namespace {

const char* const VerifyTitle = "Verify with checksum file";
// The Start caption for a list of several algorithms; a list of one names
// it, as "Next" does.
const char* const MixedListCaption = "Start mixed list";

struct AlgorithmOption {
    ChecksumAlgorithm algorithm;
    int option;
};

constexpr AlgorithmOption AlgorithmOptions[] = {
    {ChecksumAlgorithm::Sha224, OptionSha224},
    {ChecksumAlgorithm::Sha256, OptionSha256},
    {ChecksumAlgorithm::Sha384, OptionSha384},
    {ChecksumAlgorithm::Sha512, OptionSha512},
};

}  // namespace

tk::FileTypeFilter ChecksumFileFilter()
{
    return {"Checksum files",
            {"*SUMS", "*.sha224", "*.sha256", "*.sha384", "*.sha512", "*.sha224sum", "*.sha256sum", "*.sha384sum",
             "*.sha512sum", "*SUM", "*.txt", "CHECKSUMS*"}};
}

bool LooksLikeChecksumFile(const std::string& path)
{
    std::string name = NameOf(path);
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') {
            c = char(c - 'a' + 'A');
        }
    }
    auto endsWith = [&](const std::string& tail) {
        return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    };
    for (const char* tail : {"SUMS", "SUM", ".SHA224", ".SHA256", ".SHA384", ".SHA512", ".SHA2", "CHECKSUMS",
                             "CHECKSUMS.TXT", "SUMS.TXT"}) {
        if (endsWith(tail)) {
            return true;
        }
    }
    return false;
}

bool ReadChecksumList(const std::string& listPath, ChecksumList& list)
{
    // Read a block at a time: the memory goes to the entries, not to the
    // file's text.
    ReadFile* file = OpenReadFile(listPath);
    if (file == nullptr) {
        return false;
    }
    SetReadBufferSize(file, 1 << 16);
    std::vector<char> buffer(1 << 16);
    ChecksumReader reader(FolderOf(listPath), tk::PathSeparator());
    while (!ReadFileAtEnd(file) && !reader.Done()) {
        const std::int32_t got = ReadFileBytes(file, buffer.data(), std::int32_t(buffer.size()));
        reader.Read(std::string_view(buffer.data(), std::size_t(got)));
    }
    const bool failed = ReadFileFailed(file);
    CloseReadFile(file);
    if (!failed) {
        list = reader.Finish();
    }
    return !failed;
}

std::vector<std::string> CellsOfEntries(const ChecksumEntries& entries)
{
    std::vector<std::string> cells;
    cells.reserve(2 * entries.size());
    for (std::size_t at = 0; at < entries.size(); ++at) {
        cells.push_back(entries.Path(at));
        cells.push_back("Queued");
    }
    return cells;
}

bool ReadListForRows(const std::string& listPath, ListForRows& read)
{
    read.ok = ReadChecksumList(listPath, read.list);
    if (read.ok) {
        read.cells = CellsOfEntries(read.list.entries);
        read.rows = IndexVerificationRows(read.list.entries);
    }
    return read.ok;
}

void PutEntriesInRows(std::vector<std::string> cells)
{
    // The one place the entries go into the rows, all in one step: a list
    // may name a million files.
    StopRunForNewRows();
    tk::SelectTab(MainPanel, TasksTab);
    tk::ReplaceListItems(TaskList, std::move(cells));
}

void ApplyVerification(const std::string& listPath, ListForRows read)
{
    if (!read.ok) {
        tk::ShowMessage(VerifyTitle, listPath + " could not be read.");
        return;
    }
    ChecksumList& list = read.list;
    const std::string name = NameOf(listPath);
    if (list.entries.empty()) {
        tk::ShowMessage(VerifyTitle, name + " holds no entry that can be checked.\n\n" +
                                         ChecksumProblemsText(list.problems, 10));
        return;
    }

    // A run over the old rows is stopped there, before the new entries are
    // expected of the rows.
    if (read.cells.size() != 2 * list.entries.size()) {
        read.cells = CellsOfEntries(list.entries);
    }
    PutEntriesInRows(std::move(read.cells));
    const bool mixed = IsMixedList(list.entries);
    const ChecksumAlgorithm algorithm = list.entries.Algorithm(0);
    // Each entry is checked with its own algorithm. The lines that are not
    // entries are named in the summary, after the run.
    BeginVerification(name, std::move(list.entries), list.problems, std::move(read.rows));
    if (mixed) {
        tk::SetControlText(StartButton, MixedListCaption);
    } else {
        for (const AlgorithmOption& option : AlgorithmOptions) {
            if (option.algorithm == algorithm) {
                tk::SetChecked(option.option, true);
            }
        }
        SetStartCaptionFromOption();
    }
    // Choosing the list is the user's go: the run starts at once.
    StartWorker();
}

void VerifyWithChecksumFile(const std::string& listPath)
{
    // Read and made ready for the rows on the job's thread: the window's
    // thread only puts them in.
    auto read = std::make_shared<ListForRows>();
    StartFileJob(
        "reading " + listPath, VerifyTitle, [read, listPath] { ReadListForRows(listPath, *read); },
        [read, listPath] { ApplyVerification(listPath, std::move(*read)); });
}

void AskAndVerifyChecksumFile()
{
    if (RefuseWhileBusy(VerifyTitle)) {
        return;
    }
    const int row = SelectedTaskRow();
    const std::string folder = row >= 0 ? FolderOf(tk::GetListItemText(TaskList, row, 0)) : std::string();
    const std::string listPath = tk::AskOpenFileName(VerifyTitle, folder, {ChecksumFileFilter()});
    if (!listPath.empty()) {
        VerifyWithChecksumFile(listPath);
    }
}
