// What the task list offers besides the buttons: its context menu (verify
// with a checksum file, save as a checksum file, copy a row's digest or
// path, show a row in the folder tree, copy rows as checksum lines, compare
// a row's digest with the clipboard, remove a row), Ctrl+C, the keys of the
// Files and Tasks tabs, and the events of drops and of the file jobs.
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
    CopyLinesEntry = 7,
    CompareEntry = 8,
    RemoveEntry = 10,
};

// The keys that work wherever the focus is on the Tasks tab (and, the first
// three, on the Files tab): their index is the ShortcutKey event's detail.
enum TaskKey : int {
    VerifyKey = 0,     // Ctrl+O
    SaveKey = 1,       // Ctrl+S
    StartKey = 2,      // F5
    RemoveKey = 3,     // Delete
    CopyLinesKey = 4,  // Ctrl+Shift+C
    CompareKey = 5,    // Ctrl+Shift+V
};

// At start-up, once the controls exist: the menu, Ctrl+C, the drops.
void CreateTaskListExtras();
// Acts on the events of the above (and the notices of finished file jobs
// and of the end of a verifying run). False for any other event.
bool HandleTaskListExtras(const tk::Event& event);

// The folder tree has a folder selected and the file list was set to it: the
// file that "Show in folder tree" asked for is selected in it when this is
// its folder.
void NoteTreeFolderShown();

// The rows as checksum lines ("<digest>  <name>\n", escaped as sha256sum
// escapes a name), names relative to the folder the rows share: `rows` is
// the paths and digests of the rows to copy.
struct CopiedRow {
    std::string path;
    std::string digest;
};
std::string ChecksumLinesOf(const std::vector<CopiedRow>& rows, char separator);
// Shortens `folder` to the folder (up to a separator) that it shares with
// `path`: the folder that rows share, one path at a time.
void NarrowToSharedFolder(std::string& folder, const std::string& path, char separator);
