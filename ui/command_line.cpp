// The command line: parsing (before any toolkit), the answers that need no
// window, and queueing what it names once the window is up.
#include "ui/command_line.h"

#include <mutex>
#include <utility>

#include "platform/file_writing.h"
#include "platform/program_arguments.h"
#include "ui/drops.h"
#include "ui/file_jobs.h"
#include "ui/files_tab.h"
#include "ui/main_window.h"
#include "ui/task_list_menu.h"
#include "ui/tasks_worker.h"
#include "ui/verification.h"
#include "ui/verification_marks.h"

#ifndef QUORVIL_VERSION
#define QUORVIL_VERSION "1.0"
#endif

namespace {

const char* const ProgramName = "quorvil";

constexpr ChecksumAlgorithm Algorithms[] = {ChecksumAlgorithm::Sha224, ChecksumAlgorithm::Sha256,
                                            ChecksumAlgorithm::Sha384, ChecksumAlgorithm::Sha512};

// The option button of an algorithm; -1 for Unknown.
int OptionOf(ChecksumAlgorithm algorithm)
{
    switch (algorithm) {
    case ChecksumAlgorithm::Sha224:
        return OptionSha224;
    case ChecksumAlgorithm::Sha256:
        return OptionSha256;
    case ChecksumAlgorithm::Sha384:
        return OptionSha384;
    case ChecksumAlgorithm::Sha512:
        return OptionSha512;
    case ChecksumAlgorithm::Unknown:
        break;
    }
    return -1;
}

// "sha256", "SHA256", "Sha-256" and the like; Unknown for anything else.
ChecksumAlgorithm AlgorithmNamed(const std::string& text)
{
    std::string name;
    for (char c : text) {
        if (c == '-') {
            continue;
        }
        name += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }
    for (ChecksumAlgorithm algorithm : Algorithms) {
        if (name == ChecksumAlgorithmName(algorithm)) {
            return algorithm;
        }
    }
    return ChecksumAlgorithm::Unknown;
}

CommandLine Mistake(const std::string& what)
{
    CommandLine line;
    line.outcome = CommandLine::Outcome::Error;
    line.error = std::string(ProgramName) + ": " + what;
    return line;
}

enum class Option { None, Help, Version, Recursive, Check, Algorithm };

struct OptionName {
    Option option;
    char shortName;  // 0: long form only
    const char* longName;
    bool takesValue;
};

constexpr OptionName Options[] = {
    {Option::Help, 'h', "help", false},
    {Option::Version, 0, "version", false},
    {Option::Recursive, 'r', "recursive", false},
    {Option::Check, 'c', "check", true},
    {Option::Algorithm, 'a', "algorithm", true},
};

// Takes one option with its value into `line`; false (and `line` the
// mistake) when the value is not one the option takes.
bool TakeOption(const OptionName& option, const std::string& value, CommandLine& line)
{
    switch (option.option) {
    case Option::Help:
        line.outcome = CommandLine::Outcome::Help;
        return true;
    case Option::Version:
        line.outcome = CommandLine::Outcome::Version;
        return true;
    case Option::Recursive:
        line.recursive = true;
        return true;
    case Option::Check:
        if (value.empty()) {
            line = Mistake("option '--check' needs the name of a checksum list");
            return false;
        }
        if (!line.checkList.empty()) {
            line = Mistake("only one checksum list can be checked at a time: '" + line.checkList + "' and '" +
                           value + "'");
            return false;
        }
        line.checkList = value;
        return true;
    case Option::Algorithm:
        line.algorithm = AlgorithmNamed(value);
        if (line.algorithm == ChecksumAlgorithm::Unknown) {
            line = Mistake("invalid algorithm '" + value + "' for '--algorithm' (sha224, sha256, sha384 or sha512)");
            return false;
        }
        return true;
    case Option::None:
        break;
    }
    return true;
}

// The command line given to the program, for ApplyStartingCommandLine.
CommandLine startingLine;

// Looking at the command line's names, on a thread of its own: a name may
// lie on a drive that does not answer.
constexpr int NamesLookedAtNotice = 1;

struct NamesJob {
    // On the user-interface thread only.
    bool busy = false;
    bool awaitingList = false;  // a checksum list is being read; its run starts when it has been
    // Set before the thread starts, read by it.
    std::vector<std::string> names;
    bool recursive = false;
    // Written by the thread under `lock`, read at its notice.
    std::mutex lock;
    std::string list;  // the one name, when it is a checksum list
    std::vector<std::string> rows;
    std::vector<bool> missing;
    bool whole = true;
} namesJob;

int LookAtNames(int)
{
    std::string list;
    std::vector<std::string> rows;
    std::vector<bool> missing;
    bool whole = true;
    const std::vector<std::string>& names = namesJob.names;
    // One checksum list is verified, as when it is dropped on the task list;
    // with other names it is queued like them.
    if (names.size() == 1 && LooksLikeChecksumFile(names[0]) && KindOfPath(names[0]) == PathKind::File) {
        list = names[0];
    } else {
        for (const std::string& name : names) {
            if (rows.size() >= MostDroppedFiles) {
                whole = false;
                break;
            }
            const PathKind kind = KindOfPath(name);
            if (kind == PathKind::Folder) {
                whole = AddFilesOfFolder(name, namesJob.recursive, rows, MostDroppedFiles) && whole;
                missing.resize(rows.size(), false);
            } else {
                // A file, or what is not there: "Next" queues what it is given,
                // and the run tells that it is missing.
                rows.push_back(name);
                missing.push_back(kind == PathKind::Missing);
            }
        }
    }
    {
        std::lock_guard<std::mutex> hold(namesJob.lock);
        namesJob.list = std::move(list);
        namesJob.rows = std::move(rows);
        namesJob.missing = std::move(missing);
        namesJob.whole = whole;
    }
    tk::PostEvent(tk::Event{tk::EventKind::Notice, MainPanel, NamesLookedAtNotice});
    return 0;
}

// A checksum list is verified at once: its entries replace the rows, and
// the run starts as soon as they are in.
void VerifyListAtOnce(const std::string& list)
{
    ForgetVerification();
    tk::SelectTab(MainPanel, TasksTab);
    // Refused (with a message) while another file job is under way: then
    // nothing is awaited.
    const bool otherJob = IsFileJobBusy();
    VerifyWithChecksumFile(list);
    namesJob.awaitingList = !otherJob && IsFileJobBusy();
}

void NamesLookedAt()
{
    std::string list;
    std::vector<std::string> rows;
    std::vector<bool> missing;
    bool whole;
    {
        std::lock_guard<std::mutex> hold(namesJob.lock);
        list = std::move(namesJob.list);
        rows = std::move(namesJob.rows);
        missing = std::move(namesJob.missing);
        whole = namesJob.whole;
    }
    namesJob.busy = false;
    if (!list.empty()) {
        VerifyListAtOnce(list);
        return;
    }
    tk::SelectTab(MainPanel, TasksTab);
    tk::ClearListItems(TaskList);
    ForgetVerification();
    for (std::size_t row = 0; row < rows.size(); ++row) {
        AppendTaskRow(rows[row]);
        if (missing[row]) {
            tk::SetListItemMark(TaskList, int(row), tk::RowMark::Missing);
            tk::SetListItemTip(TaskList, int(row), 1, "This file does not exist.");
        }
    }
    SetStartCaptionFromOption();
    if (!whole) {
        tk::ShowMessage("Quorvil", "Only the first " + std::to_string(MostDroppedFiles) + " files were queued.");
    }
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine line;
    bool optionsEnded = false;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            line.names.push_back(argument);  // "-" too is a name
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument[1] == '-') {
            // --name or --name=value
            const std::size_t equals = argument.find('=');
            const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const OptionName* found = nullptr;
            for (const OptionName& option : Options) {
                if (name == option.longName) {
                    found = &option;
                }
            }
            if (found == nullptr) {
                return Mistake("unrecognized option '" + argument.substr(0, equals) + "'");
            }
            std::string value;
            if (equals != std::string::npos) {
                if (!found->takesValue) {
                    return Mistake("option '--" + name + "' doesn't allow an argument");
                }
                value = argument.substr(equals + 1);
            } else if (found->takesValue) {
                if (at + 1 >= arguments.size()) {
                    return Mistake("option '--" + name + "' requires an argument");
                }
                value = arguments[++at];
            }
            if (!TakeOption(*found, value, line) || line.outcome != CommandLine::Outcome::Run) {
                return line;
            }
            continue;
        }
        // -x, a cluster such as -rc LIST, or -aSHA256
        for (std::size_t i = 1; i < argument.size(); ++i) {
            const OptionName* found = nullptr;
            for (const OptionName& option : Options) {
                if (option.shortName != 0 && argument[i] == option.shortName) {
                    found = &option;
                }
            }
            if (found == nullptr) {
                return Mistake(std::string("invalid option -- '") + argument[i] + "'");
            }
            std::string value;
            if (found->takesValue) {
                if (i + 1 < argument.size()) {
                    value = argument.substr(i + 1);
                } else if (at + 1 < arguments.size()) {
                    value = arguments[++at];
                } else {
                    return Mistake(std::string("option requires an argument -- '") + argument[i] + "'");
                }
                i = argument.size();
            }
            if (!TakeOption(*found, value, line) || line.outcome != CommandLine::Outcome::Run) {
                return line;
            }
        }
    }
    if (!line.checkList.empty() && !line.names.empty()) {
        return Mistake("'--check' takes the one list to verify; '" + line.names.front() +
                       "' cannot be queued with it");
    }
    return line;
}

std::string UsageLine()
{
    return std::string("Usage: ") + ProgramName + " [OPTION]... [FILE | FOLDER | CHECKSUM-LIST]...\n";
}

std::string HelpText()
{
    return UsageLine() +
           "Computes SHA-224, SHA-256, SHA-384 and SHA-512 digests of typed text and of files.\n"
           "\n"
           "Files are queued on the Tasks tab; the run starts when Start is pressed.\n"
           "A folder queues its files. A checksum list (SHA256SUMS, *.sha256, ...) given alone\n"
           "is verified at once: its files are checked against it and each row is marked.\n"
           "\n"
           "  -a, --algorithm ALGO  hash with ALGO: sha224, sha256, sha384 or sha512 (any case)\n"
           "  -c, --check LIST      verify the files named in the checksum list LIST at once\n"
           "  -r, --recursive       queue the files of the folders' subfolders too\n"
           "  -h, --help            show this help and exit\n"
           "      --version         show the version and exit\n"
           "  --                    what follows is a name, even if it starts with '-'\n"
           "\n"
           "Exit status: 0 when the window was closed, 2 for a mistake on the command line.\n";
}

std::string VersionText()
{
    return std::string("Quorvil ") + QUORVIL_VERSION + "\n";
}

int RunFromCommandLine(const std::vector<std::string>& arguments)
{
    const CommandLine line = ParseCommandLine(arguments);
    switch (line.outcome) {
    case CommandLine::Outcome::Help:
        WriteStandardStream(false, HelpText());
        return 0;
    case CommandLine::Outcome::Version:
        WriteStandardStream(false, VersionText());
        return 0;
    case CommandLine::Outcome::Error:
        WriteStandardStream(true, line.error + "\n" + UsageLine() + "Try '" + ProgramName +
                                      " --help' for more information.\n");
        return 2;
    case CommandLine::Outcome::Run:
        break;
    }
    startingLine = line;
    return RunQuorvil();
}

void ApplyCommandLine(const CommandLine& line)
{
    if (line.algorithm != ChecksumAlgorithm::Unknown) {
        tk::SetChecked(OptionOf(line.algorithm), true);
    }
    if (!line.checkList.empty()) {
        VerifyListAtOnce(AbsolutePath(line.checkList));
        return;
    }
    if (line.names.empty() || namesJob.busy) {
        return;
    }
    tk::SelectTab(MainPanel, TasksTab);
    namesJob.names.clear();
    for (const std::string& name : line.names) {
        namesJob.names.push_back(AbsolutePath(name));
    }
    namesJob.recursive = line.recursive;
    namesJob.busy = tk::StartThread(LookAtNames, 0) != 0;
}

void ApplyStartingCommandLine()
{
    ApplyCommandLine(startingLine);
}

bool HandleCommandLineEvent(const tk::Event& event)
{
    if (event.kind != tk::EventKind::Notice) {
        return false;
    }
    if (event.control == MainPanel && event.detail == NamesLookedAtNotice) {
        NamesLookedAt();
        return true;
    }
    if (namesJob.awaitingList && event.control == TaskList) {
        HandleTaskListExtras(event);
        // The list's run starts once its entries are in, as for a list
        // chosen in the window.
        if (!IsFileJobBusy()) {
            namesJob.awaitingList = false;
        }
        return true;
    }
    return false;
}

bool IsCommandLineBusy()
{
    return namesJob.busy || namesJob.awaitingList;
}
