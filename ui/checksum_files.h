// Checksum files: the lists of digests that download pages publish and that
// the common command-line tools write and check. Reading them for
// "Verify with checksum file…" and writing them for "Save as checksum file…".
// No file is touched here: these work on texts, the callers read and write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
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

// The entries of a checksum file, kept compactly: a list may hold millions.
// Each entry is its name as written (escapes undone, "." steps dropped), its
// digest as bytes and a small record; the folder that relative names are
// joined to is kept once. About 20 bytes beside the name and the digest's
// bytes: a 60-byte name with a SHA-256 digest takes some 112 bytes.
// Read by value: an entry is made whole (path joined, digest in hex) when it
// is asked for.
class ChecksumEntries {
public:
    ChecksumEntries() = default;
    // Entries as they are given; their paths taken as they stand.
    ChecksumEntries(std::initializer_list<ChecksumEntry> entries);

    // The folder relative names are joined to (ends with its separator).
    void SetFolder(std::string folder) { folder_ = std::move(folder); }
    // `name` relative to the folder or not; `digest` in hexadecimal, any case.
    void Add(std::string_view name, bool relative, std::string_view digest, ChecksumAlgorithm algorithm, int line);
    void push_back(const ChecksumEntry& entry);
    void Erase(std::size_t at);

    std::size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    ChecksumEntry operator[](std::size_t at) const;
    ChecksumEntry front() const { return (*this)[0]; }
    ChecksumEntry back() const { return (*this)[size() - 1]; }

    std::string Path(std::size_t at) const;
    // Whether entry `at`'s path is `path`, without making the path.
    bool PathIs(std::size_t at, std::string_view path) const;
    std::string Digest(std::size_t at) const;
    ChecksumAlgorithm Algorithm(std::size_t at) const { return ChecksumAlgorithm(records_[at].algorithm); }
    int Line(std::size_t at) const { return records_[at].line; }
    // A hash of the path, the same for entries of the same path.
    std::uint64_t PathHash(std::size_t at) const;
    // The memory the entries take, for the record.
    std::size_t BytesHeld() const;

    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = ChecksumEntry;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = ChecksumEntry;
        Iterator(const ChecksumEntries* entries, std::size_t at) : entries_(entries), at_(at) {}
        ChecksumEntry operator*() const { return (*entries_)[at_]; }
        Iterator& operator++()
        {
            ++at_;
            return *this;
        }
        bool operator==(const Iterator& other) const { return at_ == other.at_; }
        bool operator!=(const Iterator& other) const { return at_ != other.at_; }

    private:
        const ChecksumEntries* entries_;
        std::size_t at_;
    };
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, size()); }

private:
    struct Record {
        std::uint32_t block;   // where the name, then the digest's bytes, are
        std::uint32_t offset;
        std::uint32_t nameLength;
        std::int32_t line;
        std::uint8_t algorithm;
        bool relative;
    };
    static constexpr std::size_t BlockBytes = 1u << 20;
    std::string_view Name(const Record& record) const;
    const unsigned char* DigestBytes(const Record& record) const;

    std::string folder_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t blockUsed_ = BlockBytes;  // of the last block
    std::deque<Record> records_;
};

// A line that was not taken as an entry, and why.
struct ChecksumProblem {
    int line;  // 1-based; 0 for the file as a whole
    std::string reason;
};

struct ChecksumList {
    ChecksumEntries entries;
    std::vector<ChecksumProblem> problems;
};

// Checksum files are read as a stream, whatever their size; what they hold
// is bounded only where nothing sensible comes near. A line longer than
// MaxChecksumLineBytes is not an entry (a name of the longest path the
// systems take, escaped, is far shorter): it is named with its number and
// the reading goes on after it. Past MaxChecksumEntries entries the rest of
// the file is not read: that many rows would take some 10 GB, and row
// numbers must stay within an int.
constexpr std::size_t MaxChecksumLineBytes = 64u << 10;
constexpr std::size_t MaxChecksumEntries = 100000000;

// Reads a checksum file's bytes as they come, a block at a time: the
// entries and problems are those ParseChecksumText gives for the whole text.
class ChecksumReader {
public:
    ChecksumReader(const std::string& folder, char separator, std::size_t maxLineBytes = MaxChecksumLineBytes,
                   std::size_t maxEntries = MaxChecksumEntries);
    // The next bytes of the file.
    void Read(std::string_view bytes);
    // Whether nothing more will be taken (a binary file, or the entries'
    // limit reached): the rest of the file need not be read.
    bool Done() const { return done_; }
    // At the file's end: what it held.
    ChecksumList Finish();

private:
    void Decoded(std::string_view text);  // text in UTF-8, after the decoding
    void Lines(bool atEnd);
    void Line(std::string_view line, bool lastWithoutEnd);
    void Problem(std::string reason, bool lastWithoutEnd);
    std::string TooLongProblem() const;

    std::string folder_;
    char separator_;
    std::size_t maxLineBytes_;
    std::size_t maxEntries_;
    ChecksumList list_;
    bool started_ = false;   // whether the first bytes have told the encoding
    bool utf16_ = false;
    bool bigEndian_ = false;
    std::string head_;       // the first bytes, until they tell
    int oddByte_ = -1;       // UTF-16: a byte of a unit not yet whole
    char32_t highSurrogate_ = 0;
    bool checked_ = false;   // the look for binary data is made
    std::string text_;       // decoded text not yet read as lines
    std::size_t scanned_ = 0;  // of text_: no line end before this
    bool skipping_ = false;  // in a line over the limit: until its end
    std::size_t skipped_ = 0;
    int number_ = 0;         // the last line read
    bool done_ = false;
};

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
// all (binary: a NUL byte in its first 8 KiB) gives one problem for line 0.
// A line longer than MaxChecksumLineBytes is a problem of its own; past
// MaxChecksumEntries entries one problem names the line where reading ended.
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
