// Files and folders dropped on the window.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Queues dropped files and folders (a folder's files; with `deep` its
// subfolders' too), as "Next" does; one checksum file dropped on the task
// list (`onTaskList`) is verified instead. The folders are listed on a file
// job's thread.
void QueueDroppedPaths(const std::vector<std::string>& paths, bool deep, bool onTaskList = false);

// A drop queues at most this many files: enough for any folder a person
// means to hash, and a bound on a drop of a whole disc.
constexpr std::size_t MostDroppedFiles = 100000;
// The files of a folder in name order; with `deep`, then those of each
// subfolder in turn. False when it stopped at `most` files. Reads the file
// system: never on the user-interface thread.
bool AddFilesOfFolder(const std::string& folder, bool deep, std::vector<std::string>& files, std::size_t most);
