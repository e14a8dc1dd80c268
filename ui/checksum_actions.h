// What the task list offers besides the buttons: its context menu (verify
// with a checksum file, save as a checksum file, copy a row's digest or
// path), Ctrl+C, files dropped on the window, and the marks and tooltips
// that tell how each row came out.
#pragma once

#include <string>
#include <vector>

#include "platform/toolkit.h"

// The entries of the task list's context menu, in order.
enum TaskMenuEntry : int {
    VerifyEntry = 0,
    SaveEntry = 1,
    CopyDigestEntry = 3,
    CopyPathEntry = 4,
    ShowInTreeEntry = 5,
};

// At start-up, once the controls exist: the menu, Ctrl+C, the drops.
void CreateTaskListExtras();
// Acts on the events of the above (and the worker's notice at the end of a
// verifying run). False for any other event.
bool HandleTaskListExtras(const tk::Event& event);

// Replaces the task rows by the entries of a checksum file, as "Next" does.
// The file is read on a thread of its own; the rows change when it has been
// read (a notice the event loop hands to HandleTaskListExtras).
void VerifyWithChecksumFile(const std::string& listPath);
// Queues dropped files and folders (a folder's files; with `deep` its
// subfolders' too), as "Next" does; the folders are listed on a thread of
// their own, as above.
void QueueDroppedPaths(const std::vector<std::string>& paths, bool deep);
// Whether a checksum file is being read, a drop listed or a checksum file
// written. Meanwhile a further verify, save or drop is refused with a message.
bool IsFileJobBusy();
// Whether the rows hold a checksum file's entries (verification rows).
bool IsVerifyingRows();

// Names that checksum files usually have: SHA256SUMS, x.iso.sha256,
// CHECKSUMS.sha512sum and the like.
bool LooksLikeChecksumFile(const std::string& path);
// A drop queues at most this many files: enough for any folder a person
// means to hash, and a bound on a drop of a whole disc.
constexpr std::size_t MostDroppedFiles = 100000;
// The files of a folder in name order; with `deep`, then those of each
// subfolder in turn. False when it stopped at `most` files. Reads the file
// system: never on the user-interface thread.
bool AddFilesOfFolder(const std::string& folder, bool deep, std::vector<std::string>& files, std::size_t most);

// The folder tree has a folder selected and the file list was set to it: the
// file that "Show in folder tree" asked for is selected in it when this is
// its folder.
void NoteTreeFolderShown();

// The rows no longer hold a checksum file's entries ("Next", abort).
void ForgetVerification();
// From the worker thread: a row is taken up, a row has its result, the run
// went past its last row.
void NoteRowStarted(int row);
// What the row shows beside its result: the Results cell's tooltip and, in a
// verifying run, its mark. Written with the result, and only where the row
// still holds `path`.
struct RowOutcome {
    std::string tip;
    bool marked = false;
    tk::RowMark mark = tk::RowMark::None;
};
RowOutcome NoteRowResult(int row, const std::string& path, const std::string& result);
void NoteRunEnded();

// The summary of the last verifying run: how many matched, did not match,
// were missing or unreadable, and the lines not understood.
std::string VerificationSummary();
