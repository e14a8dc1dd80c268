// "Verify with checksum file…": reading the list and putting its entries in
// the rows.
#include "ui/verification.h"

#include <cstdint>
#include <memory>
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

// The whole file, at most MaxChecksumFileBytes + 1 bytes of it (enough to
// tell that it is too large, should its length lie). A file whose length
// tells that it is too large is not read at all (`tooLarge`). False when it
// cannot be opened or read.
bool ReadChecksumFile(const std::string& path, std::string& text, bool& tooLarge)
{
    ReadFile* file = OpenReadFile(path);
    if (file == nullptr) {
        return false;
    }
    tooLarge = ReadFileLength(file) > std::int64_t(MaxChecksumFileBytes);
    if (tooLarge) {
        CloseReadFile(file);
        return true;
    }
    SetReadBufferSize(file, 1 << 16);
    std::vector<char> buffer(1 << 16);
    while (!ReadFileAtEnd(file) && text.size() <= MaxChecksumFileBytes) {
        const std::int32_t got = ReadFileBytes(file, buffer.data(), std::int32_t(buffer.size()));
        text.append(buffer.data(), std::size_t(got));
    }
    const bool failed = ReadFileFailed(file);
    CloseReadFile(file);
    return !failed;
}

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
    std::string text;
    bool tooLarge = false;
    const bool ok = ReadChecksumFile(listPath, text, tooLarge);
    if (ok) {
        list = tooLarge ? TooLargeChecksumList() : ParseChecksumText(text, FolderOf(listPath), tk::PathSeparator());
    }
    return ok;
}

void ApplyVerification(const std::string& listPath, bool ok, ChecksumList list)
{
    if (!ok) {
        tk::ShowMessage(VerifyTitle, listPath + " could not be read.");
        return;
    }
    const std::string name = NameOf(listPath);
    if (list.entries.empty()) {
        tk::ShowMessage(VerifyTitle, name + " holds no entry that can be checked.\n\n" +
                                         ChecksumProblemsText(list.problems, 10));
        return;
    }

    std::vector<std::string> paths;
    paths.reserve(list.entries.size());
    for (const ChecksumEntry& entry : list.entries) {
        paths.push_back(entry.path);
    }
    // A run over the old rows is stopped there, before the new entries are
    // expected of the rows.
    ReplaceTaskRows(paths);
    // Each entry is checked with its own algorithm. The lines that are not
    // entries are named in the summary, after the run.
    BeginVerification(name, list.entries, list.problems);
    if (IsMixedList(list.entries)) {
        tk::SetControlText(StartButton, MixedListCaption);
    } else {
        for (const AlgorithmOption& option : AlgorithmOptions) {
            if (option.algorithm == list.entries.front().algorithm) {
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
    struct Read {
        bool ok = false;
        ChecksumList list;
    };
    auto read = std::make_shared<Read>();
    StartFileJob(
        "reading " + listPath, VerifyTitle, [read, listPath] { read->ok = ReadChecksumList(listPath, read->list); },
        [read, listPath] { ApplyVerification(listPath, read->ok, std::move(read->list)); });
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
