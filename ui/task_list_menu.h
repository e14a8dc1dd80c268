// What the task list offers besides the buttons: its context menu (verify
// with a checksum file, save as a checksum file, copy a row's digest or
// path, show a row in the folder tree), Ctrl+C, and the events of drops and
// of the file jobs.
#pragma once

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
// Acts on the events of the above (and the notices of finished file jobs
// and of the end of a verifying run). False for any other event.
bool HandleTaskListExtras(const tk::Event& event);

// The folder tree has a folder selected and the file list was set to it: the
// file that "Show in folder tree" asked for is selected in it when this is
// its folder.
void NoteTreeFolderShown();
