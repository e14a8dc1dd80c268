// Checksum files: reading every form the command-line tools write, the
// reports for lines that are not entries, and round trips with the real
// coreutils tools on real files.
#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "digest/sha256_digests.h"
#include "digest/sha512_digests.h"
#include "ui/checksum_files.h"

namespace fs = std::filesystem;

namespace {

// Digests of each length the reader expects: 56 hexadecimal digits for SHA-224, the 64 of the
// literal for SHA-256, 96 for SHA-384 and 128 for SHA-512. In lines without a tag the algorithm is
// told by length alone, so only the length of these values matters.
const std::string D224(56, 'a');
const std::string D256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string D384(96, 'c');
const std::string D512(128, 'd');

// One entry the parser should give: the path after it has been joined to the list's folder, the
// digest in lowercase (the uppercase case below expects D512 back from 'D' digits), and the
// algorithm.
struct Expected {
    std::string path;
    std::string digest;
    ChecksumAlgorithm algorithm;
};

// One parse case: the text of a list and the separator that picks the folder ("/d/" or "C:\d\")
// and how paths are joined. It also holds the entries in file order and the problems in order.
struct ParseCase {
    const char* what;
    std::string text;
    char separator;
    std::vector<Expected> entries;
    std::vector<std::pair<int, std::string>> problems;  // line and a part of the reason
};

// A text as UTF-16 with its byte-order mark.
std::string Utf16(const std::u16string& text, bool bigEndian)
{
    // The byte-order mark comes first, then each 16-bit unit in the chosen order. For example,
    // unit 0x00E9 gives the bytes E9 00 little-endian or 00 E9 big-endian. Characters past U+FFFF
    // must already be surrogate pairs in `text`, as u"\U0001F600" is.
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t unit : text) {
        const char high = char(unit >> 8), low = char(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

// Widens each byte to one UTF-16 unit, so it is meant for ASCII text only.
std::u16string Wide(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

// The cases are shared by the whole-text test and the piece-by-piece test, so both forms of
// reading are held to the same texts.
std::vector<ParseCase> ParseCases()
{
    using A = ChecksumAlgorithm;
    return {
        {"text and binary marks", D256 + "  a.txt\n" + D256 + " *b.bin\n", '/',
         {{"/d/a.txt", D256, A::Sha256}, {"/d/b.bin", D256, A::Sha256}}, {}},
        {"one space and a tab", D256 + " c\n" + D256 + "\td\n", '/',
         {{"/d/c", D256, A::Sha256}, {"/d/d", D256, A::Sha256}}, {}},
        {"every length, uppercase digits", D224 + "  w\n" + D384 + "  x\n" + std::string(128, 'D') + "  y\n", '/',
         {{"/d/w", D224, A::Sha224}, {"/d/x", D384, A::Sha384}, {"/d/y", D512, A::Sha512}}, {}},
        {"tagged forms", "SHA256 (a b) = " + D256 + "\nSHA512 (x) = y) = " + D512 + "\nSHA224 (t) = " + D224 + "\n",
         '/', {{"/d/a b", D256, A::Sha256}, {"/d/x) = y", D512, A::Sha512}, {"/d/t", D224, A::Sha224}}, {}},
        {"escaped names", "\\" + D256 + "  back\\\\slash\\nnew\\rline\n\\SHA384 (t\\\\) = " + D384 + "\n", '/',
         {{"/d/back\\slash\nnew\rline", D256, A::Sha256}, {"/d/t\\", D384, A::Sha384}}, {}},
        {"a backslash in an unescaped name stays", D256 + "  a\\b\n", '/', {{"/d/a\\b", D256, A::Sha256}}, {}},
        {"BOM, CRLF, comments, blank lines", "\xEF\xBB\xBF# made by hand\r\n\r\n   \r\n" + D256 + "  a\r\n  # x\n", '/',
         {{"/d/a", D256, A::Sha256}}, {}},
        {"absolute, subfolder and ./ names", D256 + "  /etc/x\n" + D256 + "  sub/y\n" + D256 + "  ./z\n", '/',
         {{"/etc/x", D256, A::Sha256}, {"/d/sub/y", D256, A::Sha256}, {"/d/z", D256, A::Sha256}}, {}},
        {"Windows names", D256 + "  sub/y\n" + D256 + "  C:/x\n" + D256 + "  c:\\w\n", '\\',
         {{"C:\\d\\sub\\y", D256, A::Sha256}, {"C:\\x", D256, A::Sha256}, {"c:\\w", D256, A::Sha256}}, {}},
        {"lines that are not entries", "hello\n" + D256.substr(1) + "  short\n" + D256 + "\n" + D256 + "  \n" +
             "abcz  n\nMD5 (a) = 0123\nSHA256 (a) = " + D384 + "\nSHA256 (a) = xyz\nSHA256 a\n" + "\\" + D256 +
             "  bad\\t\n",
         '/', {},
         {{1, "neither"}, {2, "63 hexadecimal digits"}, {3, "no name"}, {4, "no name"}, {5, "not a hexadecimal"},
          {6, "MD5 is not one of"}, {7, "this one 96"}, {8, "not a hexadecimal"}, {9, "neither"}, {10, "escape"}}},
        {"names that lead upwards are resolved from the list's folder",
         D256 + "  ../x\n" + D256 + "  a/../../y\n" + D256 + "  ..z\n", '/',
         {{"/d/../x", D256, A::Sha256}, {"/d/a/../../y", D256, A::Sha256}, {"/d/..z", D256, A::Sha256}}, {}},
        {"names that lead upwards, Windows", D256 + "  ../x\n" + D256 + "  ..\\y\n", '\\',
         {{"C:\\d\\..\\x", D256, A::Sha256}, {"C:\\d\\..\\y", D256, A::Sha256}}, {}},
        {"a name listed twice is two entries", D256 + "  a\n" + D256 + "  ./a\nSHA256 (a) = " + D256 + "\n", '/',
         {{"/d/a", D256, A::Sha256}, {"/d/a", D256, A::Sha256}, {"/d/a", D256, A::Sha256}}, {}},
        {"one file written three ways", D256 + "  ./a.txt\n" + D256 + "  .//a.txt\n" + D256 + "  a.txt\n" + D256 +
             "  sub//./b\n" + D256 + "  /x//./y\n",
         '/',
         {{"/d/a.txt", D256, A::Sha256},
          {"/d/a.txt", D256, A::Sha256},
          {"/d/a.txt", D256, A::Sha256},
          {"/d/sub/b", D256, A::Sha256},
          {"/x/y", D256, A::Sha256}},
         {}},
        {"one file written three ways, Windows", D256 + "  .\\a.txt\n" + D256 + "  .//a.txt\n" + D256 + "  a.txt\n",
         '\\',
         {{"C:\\d\\a.txt", D256, A::Sha256}, {"C:\\d\\a.txt", D256, A::Sha256}, {"C:\\d\\a.txt", D256, A::Sha256}},
         {}},
        {"a mixed list: every algorithm, one name under two", "SHA224 (a) = " + D224 + "\nSHA256 (b) = " + D256 +
             "\nSHA384 (c) = " + D384 + "\nSHA512 (d) = " + D512 + "\n" + D256 + "  a\n" + D512 + "  a\n",
         '/',
         {{"/d/a", D224, A::Sha224},
          {"/d/b", D256, A::Sha256},
          {"/d/c", D384, A::Sha384},
          {"/d/d", D512, A::Sha512},
          {"/d/a", D256, A::Sha256},
          {"/d/a", D512, A::Sha512}},
         {}},
        {"OpenSSL 1: SHA256(name)= digest", "SHA224(w)= " + D224 + "\nSHA256(a b)= " + D256 + "\nSHA384(x)= " +
             D384 + "\nSHA512(p(1)= q)= " + D512 + "\n",
         '/',
         {{"/d/w", D224, A::Sha224},
          {"/d/a b", D256, A::Sha256},
          {"/d/x", D384, A::Sha384},
          {"/d/p(1)= q", D512, A::Sha512}},
         {}},
        {"OpenSSL 3: SHA2-256(name)= digest, and any case", "SHA2-224(w)= " + D224 + "\nSHA2-256(sub/a)= " + D256 +
             "\nSHA2-384(x)= " + D384 + "\nSHA2-512(y)= " + D512 + "\nsha256 (z) = " + D256 + "\n",
         '/',
         {{"/d/w", D224, A::Sha224},
          {"/d/sub/a", D256, A::Sha256},
          {"/d/x", D384, A::Sha384},
          {"/d/y", D512, A::Sha512},
          {"/d/z", D256, A::Sha256}},
         {}},
        {"openssl dgst -r: digest *name", D256 + " *a.iso\n" + D512 + " *b c\n", '/',
         {{"/d/a.iso", D256, A::Sha256}, {"/d/b c", D512, A::Sha512}}, {}},
        {"SHA-512/224 and SHA-512/256 are refused by name",
         "SHA512-224(a)= " + D224 + "\nSHA512-256(b)= " + D256 + "\nSHA2-512/224(c)= " + D224 +
             "\nSHA2-512/256(d)= " + D256 + "\nSHA512-256 (e) = " + D256 + "\nSHA256(f)= " + D256 + "\n",
         '/', {{"/d/f", D256, A::Sha256}},
         {{1, "SHA512-224 is SHA-512 cut short"},
          {2, "SHA512-256 is SHA-512 cut short"},
          {3, "SHA2-512/224 is SHA-512 cut short"},
          {4, "SHA2-512/256 is SHA-512 cut short"},
          {5, "SHA512-256 is SHA-512 cut short"}}},
        {"tagged lines that are not entries", "SHA256(a) = " + D256 + "\nSHA256 (a)= " + D256 + "\nSHA3-256(a)= " +
             D256 + "\nSHA2-256(a)= " + D224 + "\nMD5(a)= 0123\n",
         '/', {},
         {{1, "SHA256(name)= digest"},
          {2, "SHA256 (name) = digest"},
          {3, "SHA3-256 is not one of"},
          {4, "this one 56"},
          {5, "MD5 is not one of"}}},
        {"bad lines between good ones are reported, the rest read",
         D256 + "  a\nno entry here\n" + D256 + "  b\nSHA1 (c) = 0123\n" + D256 + "  c\n", '/',
         {{"/d/a", D256, A::Sha256}, {"/d/b", D256, A::Sha256}, {"/d/c", D256, A::Sha256}},
         {{2, "neither"}, {4, "SHA1 is not one of"}}},
        {"cut short in the middle of a digest", D256 + "  a\n" + D256.substr(0, 20), '/', {{"/d/a", D256, A::Sha256}},
         {{2, "no line end"}}},
        {"UTF-16, little-endian, as PowerShell writes it",
         Utf16(Wide(D256 + "  caf") + u"\u00e9 \U0001F600\r\n" + Wide("SHA512 (b) = " + D512 + "\r\n"), false), '/',
         {{"/d/caf\xC3\xA9 \xF0\x9F\x98\x80", D256, A::Sha256}, {"/d/b", D512, A::Sha512}}, {}},
        {"UTF-16, big-endian, a lone surrogate", Utf16(Wide(D256 + "  x") + u"\xD800" + Wide("y\n"), true), '/',
         {{"/d/x\xEF\xBF\xBDy", D256, A::Sha256}}, {}},
        {"a NUL byte far from the start is its line's fault",
         std::string(9000, '#') + "\n" + D256 + "  a\n" + D256 + std::string("  b\0c\n", 6) + D256 + "  d\n", '/',
         {{"/d/a", D256, A::Sha256}, {"/d/d", D256, A::Sha256}}, {{3, "NUL byte"}}},
        {"binary data", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), '/', {}, {{0, "binary"}}},
    };
}

// Each problem has the line and a part of the reason expected of it.
void ExpectProblems(const std::vector<ChecksumProblem>& problems,
                    const std::vector<std::pair<int, std::string>>& expected)
{
    // The sizes are checked first so the indexed loop cannot read past either vector. On failure,
    // up to 20 problems are printed to show what was reported.
    ASSERT_EQ(problems.size(), expected.size()) << ChecksumProblemsText(problems, 20);
    for (std::size_t at = 0; at < expected.size(); ++at) {
        EXPECT_EQ(problems[at].line, expected[at].first);
        // Reasons are matched by a part of their text, so their full wording can change without
        // breaking the cases.
        EXPECT_NE(problems[at].reason.find(expected[at].second), std::string::npos) << problems[at].reason;
    }
}

// What the reader makes of `text` given to it `piece` bytes at a time.
ChecksumList ReadInPieces(ChecksumReader& reader, const std::string& text, std::size_t piece)
{
    // Reading stops as soon as the reader is done, for example past its entries' limit, so the
    // rest of the text is never fed. substr clamps the last piece: 10 bytes in pieces of 3 are
    // read as 3, 3, 3 and 1. Finish then handles a last line that has no line end.
    for (std::size_t at = 0; at < text.size() && !reader.Done(); at += piece) {
        reader.Read(std::string_view(text).substr(at, piece));
    }
    return reader.Finish();
}

TEST(ChecksumFiles, ReadsEveryFormAndReportsWhatItCannotRead)
{
    for (const ParseCase& test : ParseCases()) {
        SCOPED_TRACE(test.what);
        // The folder ends with its separator, the form the reader joins names to.
        const std::string folder = test.separator == '/' ? "/d/" : "C:\\d\\";
        const ChecksumList list = ParseChecksumText(test.text, folder, test.separator);
        // Asserted rather than expected, so the loop below never indexes past the shorter list.
        ASSERT_EQ(list.entries.size(), test.entries.size());
        for (std::size_t at = 0; at < test.entries.size(); ++at) {
            EXPECT_EQ(list.entries[at].path, test.entries[at].path);
            EXPECT_EQ(list.entries[at].digest, test.entries[at].digest);
            EXPECT_EQ(list.entries[at].algorithm, test.entries[at].algorithm);
        }
        ExpectProblems(list.problems, test.problems);
    }
}

// A list is read as a stream: fed in pieces of any size, a text gives what
// it gives whole.
TEST(ChecksumFiles, ReadInPiecesGivesWhatTheWholeTextGives)
{
    // Here the reference is the whole-text result, not the case's expected lists, so entry line
    // numbers are compared too; the algorithm is not.
    for (const ParseCase& test : ParseCases()) {
        const std::string folder = test.separator == '/' ? "/d/" : "C:\\d\\";
        const ChecksumList whole = ParseChecksumText(test.text, folder, test.separator);
        // Pieces of 1 and 3 bytes split the BOM, CRLF pairs, UTF-16 units and surrogate pairs
        // across reads, while 4096 gives most texts in one read.
        for (std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(4096)}) {
            SCOPED_TRACE(std::string(test.what) + ", pieces of " + std::to_string(piece));
            ChecksumReader reader(folder, test.separator);
            const ChecksumList list = ReadInPieces(reader, test.text, piece);
            ASSERT_EQ(list.entries.size(), whole.entries.size());
            for (std::size_t at = 0; at < list.entries.size(); ++at) {
                EXPECT_EQ(list.entries[at].path, whole.entries[at].path);
                EXPECT_EQ(list.entries[at].digest, whole.entries[at].digest);
                EXPECT_EQ(list.entries[at].line, whole.entries[at].line);
            }
            ASSERT_EQ(list.problems.size(), whole.problems.size());
            for (std::size_t at = 0; at < list.problems.size(); ++at) {
                EXPECT_EQ(list.problems[at].line, whole.problems[at].line);
                EXPECT_EQ(list.problems[at].reason, whole.problems[at].reason);
            }
        }
    }
}

// The reader's bounds for nonsense input: a line over the limit is named
// with its number and the lines after it are read; past the entries' limit
// the reading ends with one problem. Each text is read whole and in pieces
// of 5 bytes.
TEST(ChecksumFiles, OverLongLinesAndTooManyEntriesAreNamed)
{
    // maxLine and maxEntries are passed to the reader in place of its defaults; names are relative
    // to "/d/".
    struct LimitCase {
        const char* what;
        std::string text;
        std::size_t maxLine;
        std::size_t maxEntries;
        std::vector<std::string> names;                     // of the entries read
        std::vector<std::pair<int, std::string>> problems;  // line and a part of the reason
    };
    // The digest and two spaces take 66 bytes. With a limit of 80, a 14-byte name makes the line
    // exactly 80 bytes, and that line is read, so the "\r\n" is not counted in the line's length.
    const std::string entry = D256 + "  ";
    const std::vector<LimitCase> cases = {
        {"a line over the limit", entry + "a\n" + entry + std::string(200, 'b') + "\n" + entry + "c\n", 80, 10,
         {"a", "c"}, {{2, "longer than"}}},
        {"over the limit in CRLF lines", entry + "a\r\n" + entry + std::string(200, 'b') + "\r\n" + entry + "c\r\n", 80,
         10, {"a", "c"}, {{2, "longer than"}}},
        {"a line at the limit is read", entry + std::string(14, 'x') + "\r\n", 80, 10, {std::string(14, 'x')}, {}},
        {"a last line over the limit without its end", entry + "a\n# note\n" + std::string(300, 'z'), 80, 10, {"a"},
         {{3, "no line end"}}},
        {"several over-long lines", std::string(100, 'y') + "\n" + std::string(100, 'y') + "\n" + entry + "a\n", 80,
         10, {"a"}, {{1, "longer than"}, {2, "longer than"}}},
        {"the default limit, 64 KiB", entry + std::string(MaxChecksumLineBytes, 'n') + "\n" + entry + "b\n",
         MaxChecksumLineBytes, 10, {"b"}, {{1, "longer than 64 KiB"}}},
        {"more entries than the limit", entry + "a\n# comment\n" + entry + "b\nnot an entry\n" + entry + "c\n" + entry + "d\n",
         80, 2, {"a", "b"}, {{4, "neither"}, {5, "more than 2 entries"}}},
    };
    for (const LimitCase& test : cases) {
        // Each text is read whole and in pieces of 5, so a line over the limit is also seen when
        // it arrives across many reads.
        for (std::size_t piece : {test.text.size(), std::size_t(5)}) {
            SCOPED_TRACE(std::string(test.what) + ", pieces of " + std::to_string(piece));
            ChecksumReader reader("/d/", '/', test.maxLine, test.maxEntries);
            const ChecksumList list = ReadInPieces(reader, test.text, piece);
            ASSERT_EQ(list.entries.size(), test.names.size());
            for (std::size_t at = 0; at < test.names.size(); ++at) {
                EXPECT_EQ(list.entries[at].path, "/d/" + test.names[at]);
                EXPECT_EQ(list.entries[at].digest, D256);
            }
            ExpectProblems(list.problems, test.problems);
        }
    }
}

// A list larger than 64 MiB (once the limit on list files) is read to its
// end, its line numbers counted on.
TEST(ChecksumFiles, AListPast64MiBIsRead)
{
    // Two bytes of "# ", 1021 'c's and the line feed make 1024 bytes per comment line.
    const std::string comment = "# " + std::string(1021, 'c') + "\n";  // 1 KiB
    // 65 * 1024 + 1 lines of 1 KiB each are 66561 KiB, which is 1025 KiB past 64 MiB (65536 KiB).
    const int comments = 65 * 1024 + 1;
    ChecksumReader reader("/d/", '/');
    reader.Read(D256 + "  first\n");
    for (int line = 0; line < comments; ++line) {
        reader.Read(comment);
    }
    reader.Read(D256 + "  last\n");
    const ChecksumList list = reader.Finish();
    EXPECT_TRUE(list.problems.empty()) << ChecksumProblemsText(list.problems, 20);
    ASSERT_EQ(list.entries.size(), 2u);
    EXPECT_EQ(list.entries[1].path, "/d/last");
    EXPECT_EQ(list.entries[1].line, comments + 2);
}

TEST(ChecksumFiles, HundredThousandLinesKeepTheirNumbers)
{
    std::string text;
    for (int line = 1; line <= 100000; ++line) {
        text += line == 50000 ? "broken\n" : D256 + "  file" + std::to_string(line) + "\n";
    }
    const ChecksumList list = ParseChecksumText(text, "/d/", '/');
    EXPECT_EQ(list.entries.size(), 99999u);
    EXPECT_EQ(list.entries.back().line, 100000);
    ASSERT_EQ(list.problems.size(), 1u);
    EXPECT_EQ(list.problems[0].line, 50000);
}

TEST(ChecksumFiles, WritesNamesRelativeAndEscaped)
{
    // A path under the folder is written relative to it, a path outside stays absolute, and the
    // folder itself, having nothing left after the folder, stays as given.
    EXPECT_EQ(NameInChecksumFile("/d/sub/a", "/d/", '/'), "sub/a");
    EXPECT_EQ(NameInChecksumFile("/e/a", "/d/", '/'), "/e/a");
    EXPECT_EQ(NameInChecksumFile("/d/", "/d/", '/'), "/d/");
    EXPECT_EQ(ChecksumLine(D256, "a b", '/'), D256 + "  a b\n");
    // A name with a backslash or line feed is escaped, and the line is then marked by a leading
    // backslash, the form the tagless readers expect.
    EXPECT_EQ(ChecksumLine(D256, "a\\b\nc", '/'), "\\" + D256 + "  a\\\\b\\nc\n");
    // With '\\' as the separator, backslashes in the name are written as '/'.
    EXPECT_EQ(ChecksumLine(D256, "sub\\a", '\\'), D256 + "  sub/a\n");
    // "-" alone would name standard input to the tools, so it is written as "./-".
    EXPECT_EQ(ChecksumLine(D256, "-", '/'), D256 + "  ./-\n");
    EXPECT_EQ(SuggestedChecksumFileName(ChecksumAlgorithm::Sha384), "SHA384SUMS");
    EXPECT_EQ(ChecksumProblemsText({{3, "x"}, {0, "y"}, {9, "z"}}, 2), "line 3: x\ny\n... and 1 more\n");
}

// ---- round trips with coreutils ------------------------------------------------

struct Tool {
    // Pairs a tool's command with its algorithm and this program's digest of a file, so a list
    // written by either side can be checked by the other.
    const char* command;
    ChecksumAlgorithm algorithm;
    DigestText (*digest)(const std::string&, ProgressRoutine);
};

// The order matters below: the mixed cksum list is built in this order and checked by the index at
// / names.size().
constexpr Tool Tools[] = {
    {"sha224sum", ChecksumAlgorithm::Sha224, Sha224FileDigest},
    {"sha256sum", ChecksumAlgorithm::Sha256, Sha256FileDigest},
    {"sha384sum", ChecksumAlgorithm::Sha384, Sha384FileDigest},
    {"sha512sum", ChecksumAlgorithm::Sha512, Sha512FileDigest},
};

class Folder {
public:
    Folder()
    {
        // mkdtemp fills in the X's in place, so it needs the writable buffer of `pattern`, not a
        // temporary.
        std::string pattern = (fs::temp_directory_path() / "quorvil-sums-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    // The whole folder with every file and list in it is removed when the test ends.
    ~Folder() { fs::remove_all(path); }
    // The folder with a trailing '/', the form the reader and NameInChecksumFile take.
    std::string text() const { return path.string() + "/"; }
    fs::path path;
};

void Write(const fs::path& file, const std::string& bytes)
{
    // Binary mode keeps line ends as given, and the temporary stream closes at the end of the
    // statement, so the file is complete before the next command runs.
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string ReadAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a shell command; its exit status.
int RunShell(const std::string& command)
{
    // std::system returns a wait status; a command ended by a signal gives -1, which matches
    // neither 0 nor 1 as expected below.
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveCoreutils()
{
    // Only two of the four tools are checked here, which is taken to stand for the whole family.
    return RunShell("sha256sum --version >/dev/null 2>&1 && sha512sum --version >/dev/null 2>&1") == 0;
}

// Names that need care: spaces, a leading star, a backslash, a line feed, a
// carriage return, "-", a subfolder, non-ASCII.
const std::vector<std::string> Names = {"plain.txt", "two  spaces", "*star", "back\\slash", "line\nfeed",
                                        "carriage\rreturn", "-", "sub/inner.bin", "\xC3\xA9t\xC3\xA9"};

void MakeFiles(const Folder& folder)
{
    // "sub" must exist before "sub/inner.bin" is written.
    fs::create_directory(folder.path / "sub");
    for (std::size_t at = 0; at < Names.size(); ++at) {
        // Each file's contents differ and grow by 1000 bytes per index, so no two files share a
        // digest and some span more than one read.
        Write(folder.path / Names[at], "contents of file " + std::to_string(at) + std::string(at * 1000, 'x'));
    }
}

TEST(ChecksumRoundTrip, SavedListsPassTheTools)
{
    if (!HaveCoreutils()) {
        GTEST_SKIP() << "coreutils' sha256sum and its kin are not installed";
    }
    Folder folder;
    MakeFiles(folder);
    for (const Tool& tool : Tools) {
        SCOPED_TRACE(tool.command);
        std::string text;
        for (const std::string& name : Names) {
            const std::string path = folder.text() + name;
            // This program's own digest and written form make each line; no progress routine is
            // given.
            text += ChecksumLine(tool.digest(path, nullptr), NameInChecksumFile(path, folder.text(), '/'), '/');
        }
        const std::string list = SuggestedChecksumFileName(tool.algorithm);
        Write(folder.path / list, text);
        // The names are relative, so the check runs from inside the folder. --strict also fails
        // the check on any line the tool cannot read, not only on mismatches.
        EXPECT_EQ(RunShell("cd '" + folder.text() + "' && " + tool.command + " --strict -c " + list + " >/dev/null"), 0);
        // And the tools find a changed file.
        Write(folder.path / "plain.txt", "changed");
        // A changed file makes the check exit with 1; its warning goes to /dev/null.
        EXPECT_EQ(RunShell("cd '" + folder.text() + "' && " + tool.command + " --strict -c " + list + " >/dev/null 2>&1"),
                  1);
        // These are exactly the bytes MakeFiles wrote for index 0, so the next tool's list starts
        // from the same files.
        Write(folder.path / "plain.txt", "contents of file 0");
    }
}

TEST(ChecksumRoundTrip, ListsOfTheToolsReadBack)
{
    if (!HaveCoreutils()) {
        GTEST_SKIP() << "coreutils' sha256sum and its kin are not installed";
    }
    Folder folder;
    MakeFiles(folder);
    std::string arguments;
    for (const std::string& name : Names) {
        // Each name as one shell word: within single quotes only the quote itself needs care.
        arguments += " './" + name + "'";
    }
    for (const Tool& tool : Tools) {
        // Each tool is run once in its default form and once with --tag.
        for (const char* form : {"", " --tag"}) {
            SCOPED_TRACE(std::string(tool.command) + form);
            const fs::path list = folder.path / "list";
            // The list is written into the folder as "list", a name that is not among Names.
            ASSERT_EQ(RunShell("cd '" + folder.text() + "' && " + tool.command + form + arguments + " > list"), 0);
            const ChecksumList read = ParseChecksumText(ReadAll(list), folder.text(), '/');
            EXPECT_TRUE(read.problems.empty()) << ChecksumProblemsText(read.problems, 20);
            ASSERT_EQ(read.entries.size(), Names.size());
            for (std::size_t at = 0; at < Names.size(); ++at) {
                // The tools keep the "./" prefix, and the reader drops it, giving back the folder
                // followed by the name.
                EXPECT_EQ(read.entries[at].path, folder.text() + Names[at]);
                EXPECT_EQ(read.entries[at].algorithm, tool.algorithm);
                // Each digest a tool wrote must equal this program's digest of the same file.
                EXPECT_EQ(read.entries[at].digest, std::string(tool.digest(folder.text() + Names[at], nullptr)));
            }
        }
    }
}

// OpenSSL writes names as they are (no escapes), and cksum -a writes tagged
// lines of every algorithm into one list: names without line breaks or
// backslashes here.
TEST(ChecksumRoundTrip, ListsOfOpenSslAndCksumReadBack)
{
    const bool openssl = RunShell("openssl version >/dev/null 2>&1") == 0;
    // Checks for a cksum that takes -a by running it on /dev/null.
    const bool cksum = RunShell("cksum -a sha256 /dev/null >/dev/null 2>&1") == 0;
    if (!openssl && !cksum) {
        GTEST_SKIP() << "neither openssl nor a cksum with -a is installed";
    }
    Folder folder;
    MakeFiles(folder);
    std::vector<std::string> names;
    std::string arguments;
    for (const std::string& name : Names) {
        if (name.find_first_of("\\\n\r") == std::string::npos) {
            names.push_back(name);
            arguments += " './" + name + "'";
        }
    }
    const fs::path list = folder.path / "list";
    // Every algorithm in one list, in turn, as cksum -c reads it.
    std::string mixed;
    std::vector<const Tool*> expected;
    for (const Tool& tool : Tools) {
        // The algorithm's name, lowercased, is used as the option value of both openssl dgst and
        // cksum -a.
        std::string digestName = ChecksumAlgorithmName(tool.algorithm);
        for (char& c : digestName) {
            c = char(std::tolower(static_cast<unsigned char>(c)));
        }
        std::vector<std::string> commands;
        if (openssl) {
            commands.push_back("openssl dgst -" + digestName + arguments);
            // -r gives "digest *name" lines in place of tagged ones.
            commands.push_back("openssl dgst -r -" + digestName + arguments);
        }
        if (cksum) {
            commands.push_back("cksum -a " + digestName + arguments);
        }
        for (const std::string& command : commands) {
            SCOPED_TRACE(command);
            ASSERT_EQ(RunShell("cd '" + folder.text() + "' && " + command + " > list"), 0);
            const std::string text = ReadAll(list);
            // rfind at 0 tests for a prefix; only cksum's output is added to the mixed list, one
            // tool after another in Tools order.
            if (command.rfind("cksum", 0) == 0) {
                mixed += text;
            }
            const ChecksumList read = ParseChecksumText(text, folder.text(), '/');
            EXPECT_TRUE(read.problems.empty()) << ChecksumProblemsText(read.problems, 20);
            ASSERT_EQ(read.entries.size(), names.size());
            for (std::size_t at = 0; at < names.size(); ++at) {
                EXPECT_EQ(read.entries[at].path, folder.text() + names[at]);
                EXPECT_EQ(read.entries[at].algorithm, tool.algorithm);
                EXPECT_EQ(read.entries[at].digest, std::string(tool.digest(folder.text() + names[at], nullptr)));
            }
        }
    }
    if (cksum) {
        Write(list, mixed);
        // cksum itself must accept the mixed list before the reader's result is checked.
        ASSERT_EQ(RunShell("cd '" + folder.text() + "' && cksum --strict -c list >/dev/null"), 0);
        const ChecksumList read = ParseChecksumText(mixed, folder.text(), '/');
        EXPECT_TRUE(read.problems.empty()) << ChecksumProblemsText(read.problems, 20);
        // Four tools, each listing every chosen name.
        ASSERT_EQ(read.entries.size(), 4 * names.size());
        for (std::size_t at = 0; at < read.entries.size(); ++at) {
            // Each run of names.size() entries comes from one tool, so at / names.size() is that
            // tool's index in Tools.
            EXPECT_EQ(read.entries[at].algorithm, Tools[at / names.size()].algorithm) << at;
        }
    }
    if (openssl) {
        // SHA-512/224 and SHA-512/256 are named and refused, line by line.
        ASSERT_EQ(RunShell("cd '" + folder.text() + "' && openssl dgst -sha512-224" + arguments + " > list"), 0);
        const ChecksumList read = ParseChecksumText(ReadAll(list), folder.text(), '/');
        EXPECT_TRUE(read.entries.empty());
        // One problem for each name, since each name is one line of the list.
        ASSERT_EQ(read.problems.size(), names.size());
        EXPECT_NE(read.problems[0].reason.find("SHA-512 cut short"), std::string::npos) << read.problems[0].reason;
    }
}

}  // namespace
