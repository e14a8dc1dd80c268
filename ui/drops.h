// Files and folders dropped on the window.
#pragma once

#include <string>
#include <vector>

// Queues dropped files and folders (a folder's files; with `deep` its
// subfolders' too), as "Next" does; one checksum file dropped on the task
// list (`onTaskList`) is verified instead. The folders are listed on a file
// job's thread.
void QueueDroppedPaths(const std::vector<std::string>& paths, bool deep, bool onTaskList = false);
