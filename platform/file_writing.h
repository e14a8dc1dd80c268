// Writing a file the user chose, and asking what lies at a path. Paths are
// UTF-8 text on every platform.
#pragma once

#include <string>
#include <vector>

// Writes `contents` to a new temporary file in the target's folder and then
// renames it over `path`, so that a failure at any point leaves a file that
// was there whole. False with a reason for the user on a failure; the
// temporary file is gone then too.
bool ReplaceFileContents(const std::string& path, const std::string& contents, std::string& reason);

enum class PathKind { Missing, File, Folder, Other };
PathKind KindOfPath(const std::string& path);

// The files and the subfolders of one folder, as full paths, in no order.
// Links to folders are left out, so that a walk down the tree ends.
void ReadFolderEntries(const std::string& folder, std::vector<std::string>& files, std::vector<std::string>& folders);
