// The program's command line:
//
//     quorvil [OPTION]... [FILE | FOLDER | CHECKSUM-LIST]...
//
// It is read before the toolkit starts, so that --help, --version and a
// mistake are answered without a window and without a display. What it
// names is then queued as "Next" queues it, once the window is up.
#pragma once

#include <string>
#include <vector>

#include "platform/toolkit.h"
#include "ui/checksum_files.h"

struct CommandLine {
    enum class Outcome { Run, Help, Version, Error };
    Outcome outcome = Outcome::Run;
    bool recursive = false;                                  // -r, --recursive
    std::string checkList;                                   // -c LIST, --check LIST ("" when not given)
    ChecksumAlgorithm algorithm = ChecksumAlgorithm::Unknown;  // -a ALGO, --algorithm ALGO
    std::vector<std::string> names;                          // files, folders, a checksum list
    std::string error;                                       // Error: one line naming what was wrong
};

// Reads the arguments that follow the program's name. Options and names may
// come in any order; "--" ends the options. It stops at the first of --help,
// --version or a mistake.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The texts of --help and --version, and the usage line after a mistake.
std::string HelpText();
std::string VersionText();
std::string UsageLine();

// The program: answers --help, --version and mistakes (exit codes 0 and 2)
// or runs the window with what the command line names. Gives the exit code.
int RunFromCommandLine(const std::vector<std::string>& arguments);

// Once the window is up (StartUp): checks the chosen algorithm and queues
// what `line` names. Folders are listed, and what each name is found out, on
// a thread of its own; the rows come when that is done. A checksum list
// (named with --check, or one name that looks like one, as a drop tells)
// is verified at once: its entries are queued and the run starts.
void ApplyCommandLine(const CommandLine& line);
// The same for the command line RunFromCommandLine was given (nothing when
// the program was started otherwise).
void ApplyStartingCommandLine();
// Acts on the notices of the above. False for any other event.
bool HandleCommandLineEvent(const tk::Event& event);
// Whether the names of the command line are still being looked at, or a
// checksum list it named is still being read.
bool IsCommandLineBusy();
