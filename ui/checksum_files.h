// Checksum files: the lists of digests that download pages publish and that
// the common command-line tools write and check. Reading them for
// "Verify with checksum file…" and writing them for "Save as checksum file…".
// No file is touched here: these work on texts, the callers read and write.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

enum class ChecksumAlgorithm { Unknown, Sha224, Sha256, Sha384, Sha512 };

// "SHA224" ... "SHA512"; "" for Unknown.
const char* ChecksumAlgorithmName(ChecksumAlgorithm algorithm);
// The algorithm whose digests have this many hexadecimal digits.
ChecksumAlgorithm AlgorithmOfDigestLength(std::size_t digits);

// One file to check: `path` is where it is (the name joined to the checksum
// file's folder unless it was absolute), `digest` in lowercase.
struct ChecksumEntry {
    std::string path;
    std::string digest;
    ChecksumAlgorithm algorithm;
    int line;  // 1-based, in the checksum file
};

// A line that was not taken as an entry, and why.
struct ChecksumProblem {
    int line;  // 1-based; 0 for the file as a whole
    std::string reason;
};

struct ChecksumList {
    std::vector<ChecksumEntry> entries;
    std::vector<ChecksumProblem> problems;
};

// Checksum files larger than this are refused whole: a list of every file of
// a large disc stays well below it.
constexpr std::size_t MaxChecksumFileBytes = 64u << 20;
// What a checksum file larger than that gives: one problem for line 0.
ChecksumList TooLargeChecksumList();

// Reads a checksum file's text. Each line is one of
//   <digest>  <name>              (text mark: two spaces; coreutils)
//   <digest> *<name>              (binary mark; also `openssl dgst -r`)
//   SHA256 (<name>) = <digest>    (tagged: coreutils --tag, BSD, cksum)
//   SHA256(<name>)= <digest>      (OpenSSL 1; OpenSSL 3 writes SHA2-256)
// the tags being SHA224 ... SHA512 and SHA2-224 ... SHA2-512 in any case;
// any of them preceded by a backslash when the name is escaped (\\ for a
// backslash, \n for a line feed, \r for a carriage return); blank lines and
// lines beginning with '#' are passed over; LF or CRLF line ends; a UTF-8
// byte-order mark at the start is dropped, and a text in UTF-16 (with its
// byte-order mark) is read as the same text in UTF-8. The algorithm comes from the tag
// or the digest's length (56, 64, 96, 128 digits, either case), line by
// line: one list may hold digests of several algorithms.
//
// Names are joined to `folder` (which ends with `separator`) unless they are
// absolute. On Windows (`separator` '\\') a '/' in a name is taken as a
// separator too. "." steps and empty ones are dropped, so that "./a.txt" and
// "a.txt" give one path; ".." steps are kept, so that the system resolves
// them from the list's folder as the tools resolve them from theirs. A name
// may be listed more than once. Every line that is not an entry, blank lines
// and comments aside, gives a problem with its number and reason and the
// other lines are read all the same; a text that is not a checksum file at
// all (too large, or binary: a NUL byte in its first 8 KiB) gives one
// problem for line 0.
ChecksumList ParseChecksumText(const std::string& text, const std::string& folder, char separator);

// Where `path` lies relative to `folder` (which ends with `separator`): the
// rest of the path when it lies beneath, otherwise the path itself.
std::string NameInChecksumFile(const std::string& path, const std::string& folder, char separator);

// One line of a checksum file, with its line feed: "<digest>  <name>\n", and
// a backslash in front when the name needs escaping (a backslash, a line
// feed or a carriage return in it), as the tools write it. On Windows the
// separators are written as '/', which every tool reads.
std::string ChecksumLine(const std::string& digest, const std::string& name, char separator);

// The name a saved list is offered under: "SHA256SUMS" and so on.
std::string SuggestedChecksumFileName(ChecksumAlgorithm algorithm);

// A short report of what could not be read, for the user: at most `most`
// problems, each "line N: reason", then how many more there are.
std::string ChecksumProblemsText(const std::vector<ChecksumProblem>& problems, std::size_t most);
