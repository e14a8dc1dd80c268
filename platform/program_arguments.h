// The program's command line and standard streams, as the system gives them.
#pragma once

#include <string>
#include <vector>

// The arguments after the program's name. On Linux they are argv's bytes,
// whatever they are (a file name is bytes); on Windows they come from the
// UTF-16 command line (GetCommandLineW), as UTF-8.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// A path made absolute against the current folder, without asking the file
// system about it (so it cannot stall): "." steps at its start are dropped.
std::string AbsolutePath(const std::string& path);

// Writes `text` to standard output, or standard error. On Windows a program
// started from a console that did not redirect its streams writes to that
// console.
void WriteStandardStream(bool error, const std::string& text);
