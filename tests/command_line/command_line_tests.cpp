// The command line as the program reads it: a table of argument lists and
// what each comes to. No window: parsing happens before the toolkit starts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/command_line.h"

namespace {

using Outcome = CommandLine::Outcome;
using Args = std::vector<std::string>;

// One row of the table: the arguments as given and what parsing must yield. For an Error row only
// the error fragment is checked, so its other fields are placeholders the loop never reads.
struct Case {
    Args arguments;
    Outcome outcome;
    bool recursive;
    std::string checkList;
    ChecksumAlgorithm algorithm;
    Args names;
    std::string error;  // a part of the mistake's line
};

// Short aliases keep each table row on one line. None is the algorithm expected when no -a or
// --algorithm is given.
constexpr auto Go = Outcome::Run;
constexpr auto Error = Outcome::Error;
constexpr auto None = ChecksumAlgorithm::Unknown;

// The rows fix these rules. Options may follow names. Short options combine, as in -rc and -ra.
// The value of -c or -a may be glued on, as in -cSUMS. Algorithm names match in any case and with
// an optional hyphen, as in sha-224. Help or version ends parsing, so a later bogus option is not
// reported. An error met before --help still wins. A checksum list excludes both a second list and
// any names.
const Case Cases[] = {
    {{}, Go, false, "", None, {}, ""},
    {{"a.txt", "b folder"}, Go, false, "", None, {"a.txt", "b folder"}, ""},
    {{"-r", "dir"}, Go, true, "", None, {"dir"}, ""},
    {{"dir", "--recursive"}, Go, true, "", None, {"dir"}, ""},
    {{"-c", "SHA256SUMS"}, Go, false, "SHA256SUMS", None, {}, ""},
    {{"--check", "x.sha512"}, Go, false, "x.sha512", None, {}, ""},
    {{"--check=x.sha512"}, Go, false, "x.sha512", None, {}, ""},
    {{"-cSUMS"}, Go, false, "SUMS", None, {}, ""},
    {{"-rc", "SUMS"}, Go, true, "SUMS", None, {}, ""},
    {{"-a", "sha256", "f"}, Go, false, "", ChecksumAlgorithm::Sha256, {"f"}, ""},
    {{"-a", "SHA512"}, Go, false, "", ChecksumAlgorithm::Sha512, {}, ""},
    {{"--algorithm", "Sha384"}, Go, false, "", ChecksumAlgorithm::Sha384, {}, ""},
    {{"--algorithm=sha-224"}, Go, false, "", ChecksumAlgorithm::Sha224, {}, ""},
    {{"-aSHA256"}, Go, false, "", ChecksumAlgorithm::Sha256, {}, ""},
    {{"-ra", "sha224", "d"}, Go, true, "", ChecksumAlgorithm::Sha224, {"d"}, ""},
    // "--" ends the options; "-" alone is a name.
    {{"--", "-r", "--help", "-"}, Go, false, "", None, {"-r", "--help", "-"}, ""},
    {{"-", "x"}, Go, false, "", None, {"-", "x"}, ""},
    // Names are bytes, as the system gives them.
    {{"caf\xE9.txt", "a\nb"}, Go, false, "", None, {"caf\xE9.txt", "a\nb"}, ""},
    {{"--help"}, Outcome::Help, false, "", None, {}, ""},
    {{"-h"}, Outcome::Help, false, "", None, {}, ""},
    {{"x", "--version", "--bogus"}, Outcome::Version, false, "", None, {"x"}, ""},
    {{"--help", "--bogus"}, Outcome::Help, false, "", None, {}, ""},
    {{"--bogus", "--help"}, Error, false, "", None, {}, "quorvil: unrecognized option '--bogus'"},
    {{"--bogus=1"}, Error, false, "", None, {}, "unrecognized option '--bogus'"},
    {{"-x"}, Error, false, "", None, {}, "invalid option -- 'x'"},
    {{"-rx"}, Error, false, "", None, {}, "invalid option -- 'x'"},
    {{"-a", "md5"}, Error, false, "", None, {}, "invalid algorithm 'md5' for '--algorithm'"},
    {{"-a"}, Error, false, "", None, {}, "option requires an argument -- 'a'"},
    {{"--algorithm"}, Error, false, "", None, {}, "option '--algorithm' requires an argument"},
    {{"--check"}, Error, false, "", None, {}, "option '--check' requires an argument"},
    {{"--check="}, Error, false, "", None, {}, "needs the name of a checksum list"},
    {{"--version=2"}, Error, false, "", None, {}, "option '--version' doesn't allow an argument"},
    {{"-c", "A", "-c", "B"}, Error, false, "", None, {}, "only one checksum list"},
    {{"-c", "SUMS", "file"}, Error, false, "", None, {}, "'file' cannot be queued with it"},
    {{"--recurse"}, Error, false, "", None, {}, "unrecognized option '--recurse'"},
};

TEST(CommandLine, ParsesEachCase)
{
    for (const Case& c : Cases) {
        // The loop gives no row number, so this labels any failure with the row's argument list.
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const CommandLine line = ParseCommandLine(c.arguments);
        EXPECT_EQ(line.outcome, c.outcome);
        // On error only the message matters. It must contain the row's fragment somewhere and must
        // hold no newline.
        if (c.outcome == Error) {
            EXPECT_NE(line.error.find(c.error), std::string::npos) << line.error;
            EXPECT_EQ(line.error.find('\n'), std::string::npos) << "one line";
            continue;
        }
        EXPECT_EQ(line.recursive, c.recursive);
        EXPECT_EQ(line.checkList, c.checkList);
        EXPECT_EQ(line.algorithm, c.algorithm);
        EXPECT_EQ(line.names, c.names);
    }
}

// A thousand plain arguments come back unchanged and in order, with no cap on how many names are
// kept.
TEST(CommandLine, ThousandArgumentsAreThousandNames)
{
    Args arguments;
    for (int i = 0; i < 1000; ++i) {
        arguments.push_back("file " + std::to_string(i));
    }
    const CommandLine line = ParseCommandLine(arguments);
    EXPECT_EQ(line.outcome, Go);
    EXPECT_EQ(line.names, arguments);
}

// The help text must cover both the long and the short spelling of every option. The short ones
// are searched with a trailing comma, as in "-a,", so that "-a" inside "--algorithm" does not
// count.
TEST(CommandLine, HelpNamesEveryOption)
{
    const std::string help = HelpText();
    // rfind with start position 0 only tries a match at the very start, so this holds exactly when
    // the help begins with the usage line.
    EXPECT_EQ(help.rfind(UsageLine(), 0), 0u);
    for (const char* option : {"--algorithm", "--check", "--recursive", "--help", "--version", "-a,", "-c,", "-r,"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(VersionText(), "Quorvil 1.0\n");
}

}  // namespace
