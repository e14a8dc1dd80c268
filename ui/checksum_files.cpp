// Reading and writing checksum files; the formats are in checksum_files.h.
#include "ui/checksum_files.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace {

// Pairs each algorithm with its display name and the number of hexadecimal digits in its digest;
// the table of these is what DigitsOf, ChecksumAlgorithmName and AlgorithmOfDigestLength search.
struct AlgorithmName {
    ChecksumAlgorithm algorithm;
    const char* name;
    std::size_t digits;
};

// Each digit count appears once, so a bare digest's length maps back to exactly one algorithm: 96
// digits give Sha384.
constexpr AlgorithmName AlgorithmNames[] = {
    {ChecksumAlgorithm::Sha224, "SHA224", 56},
    {ChecksumAlgorithm::Sha256, "SHA256", 64},
    {ChecksumAlgorithm::Sha384, "SHA384", 96},
    {ChecksumAlgorithm::Sha512, "SHA512", 128},
};

// Unknown, or any algorithm not in the table, gives 0. Digest then turns such a record into an
// empty string.
std::size_t DigitsOf(ChecksumAlgorithm algorithm)
{
    for (const AlgorithmName& known : AlgorithmNames) {
        if (known.algorithm == algorithm) {
            return known.digits;
        }
    }
    return 0;
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The slash and the dash let a tag such as "SHA2-512/224" be read whole, so that it gets its own
// message rather than a malformed-line one.
bool IsTagCharacter(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '/';
}

// The names the tools give the algorithms in a tagged line: coreutils and
// OpenSSL 1 "SHA256", OpenSSL 3 "SHA2-256". Any case.
struct TagName {
    const char* tag;
    ChecksumAlgorithm algorithm;
};

constexpr TagName TagNames[] = {
    {"SHA224", ChecksumAlgorithm::Sha224},   {"SHA256", ChecksumAlgorithm::Sha256},
    {"SHA384", ChecksumAlgorithm::Sha384},   {"SHA512", ChecksumAlgorithm::Sha512},
    {"SHA2-224", ChecksumAlgorithm::Sha224}, {"SHA2-256", ChecksumAlgorithm::Sha256},
    {"SHA2-384", ChecksumAlgorithm::Sha384}, {"SHA2-512", ChecksumAlgorithm::Sha512},
};

// SHA-512/224 and SHA-512/256 (OpenSSL 1 "SHA512-224", OpenSSL 3
// "SHA2-512/224"): SHA-512 with initial values of their own, so their digests
// are not those of SHA-224 or SHA-256 though their lengths are.
constexpr const char* TruncatedSha512Tags[] = {"SHA512-224", "SHA512-256", "SHA2-512/224", "SHA2-512/256"};

// Only `a` is uppercased, so `b` must already be uppercase. The tables passed as `b` are written
// that way, and "sha2-256" matches "SHA2-256".
bool SameLetters(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t at = 0; at < a.size(); ++at) {
        char c = a[at];
        if (c >= 'a' && c <= 'z') {
            c = char(c - 'a' + 'A');
        }
        if (c != b[at]) {
            return false;
        }
    }
    return true;
}

// Only A to F are changed, because the text is a digest already checked to be hexadecimal; stored
// digests compare as lowercase.
std::string Lowercase(std::string_view hex)
{
    std::string lower(hex);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'F') {
            c = char(c - 'A' + 'a');
        }
    }
    return lower;
}

// The name as the tools escape it: \\, \n and \r. False for any other escape.
bool Unescape(std::string_view written, std::string& name)
{
    name.clear();
    for (std::size_t at = 0; at < written.size(); ++at) {
        if (written[at] != '\\') {
            name += written[at];
            continue;
        }
        // A backslash that ends the name has nothing to escape, so the name is refused.
        if (++at == written.size()) {
            return false;
        }
        switch (written[at]) {
        case '\\':
            name += '\\';
            break;
        case 'n':
            name += '\n';
            break;
        case 'r':
            name += '\r';
            break;
        default:
            return false;
        }
    }
    return true;
}

// Decides whether an entry's name is joined to the list's folder. With a backslash separator,
// "C:\x", "C:/x", "\x" and "//server/share" are absolute, but "C:x" is relative.
bool IsAbsolute(const std::string& name, char separator)
{
    if (separator == '\\') {
        const bool drive = name.size() >= 3 && name[1] == ':' && (name[2] == '\\' || name[2] == '/') &&
                           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
        return drive || (!name.empty() && (name[0] == '\\' || name[0] == '/'));
    }
    return !name.empty() && name[0] == '/';
}

// One line, without its line end, read as an entry: the name as written
// (escapes undone), the digest and its algorithm; or the reason it is none.
struct ReadLine {
    std::string name;
    std::string digest;
    ChecksumAlgorithm algorithm = ChecksumAlgorithm::Unknown;
    std::string problem;
};

std::string DigitsProblem(std::size_t digits)
{
    return "the digest has " + std::to_string(digits) +
           " hexadecimal digits; SHA-224, SHA-256, SHA-384 and SHA-512 have 56, 64, 96 or 128";
}

// A tagged line: "SHA256 (name) = digest" as coreutils writes it (`openssl`
// is false), or "SHA256(name)= digest" as OpenSSL writes it. `tag` is what
// stands before the parenthesis.
void ReadTaggedLine(std::string_view line, std::string_view tag, bool openssl, bool escaped, ReadLine& read)
{
    const std::string_view open = openssl ? "(" : " (";
    const std::string_view close = openssl ? ")= " : ") = ";
    // The last ") = " is taken, so a name that itself holds ") = " still reads whole, as long as
    // the digest after it holds none.
    const std::size_t closeAt = line.rfind(close);
    // A close found inside the tag or its opening would leave a negative-length name, so such a
    // line is reported as having the wrong form.
    if (closeAt == std::string_view::npos || closeAt < tag.size() + open.size()) {
        read.problem = "a tagged line needs the form " + std::string(tag) + std::string(open) + "name" +
                       std::string(close) + "digest";
        return;
    }
    const std::string_view digest = line.substr(closeAt + close.size());
    const TagName* known = nullptr;
    // Tags are compared in any case, so "sha256" and "Sha2-256" both select Sha256.
    for (const TagName& name : TagNames) {
        if (SameLetters(tag, name.tag)) {
            known = &name;
        }
    }
    if (known == nullptr) {
        // A tag that is not known is checked against the truncated SHA-512 names first, so those
        // lines get a message saying why their digest cannot be matched, rather than the generic
        // one.
        for (const char* truncated : TruncatedSha512Tags) {
            if (SameLetters(tag, truncated)) {
                read.problem = std::string(tag) +
                               " is SHA-512 cut short with initial values of its own, another algorithm than "
                               "SHA-224 or SHA-256; it is not one of SHA224, SHA256, SHA384, SHA512";
                return;
            }
        }
        read.problem = "the algorithm " + std::string(tag) + " is not one of SHA224, SHA256, SHA384, SHA512";
        return;
    }
    const std::string name = ChecksumAlgorithmName(known->algorithm);
    for (char c : digest) {
        if (!IsHexDigit(c)) {
            read.problem = "the digest holds a character that is not a hexadecimal digit";
            return;
        }
    }
    const std::size_t digits = DigitsOf(known->algorithm);
    // The length must fit the tag's algorithm: "SHA256 (a) = " followed by 63 digits gives "a
    // SHA256 digest has 64 hexadecimal digits, this one 63".
    if (digest.size() != digits) {
        read.problem = "a " + name + " digest has " + std::to_string(digits) + " hexadecimal digits, this one " +
                       std::to_string(digest.size());
        return;
    }
    // The name lies between the opening and the close. For "SHA256 (a.txt) = …" the tag is 6 bytes
    // and the opening 2, so the name starts at 8.
    const std::size_t nameAt = tag.size() + open.size();
    const std::string_view written = line.substr(nameAt, closeAt - nameAt);
    // When the line is not escaped, the name is copied and the comma expression yields false, so
    // no problem is set.
    if (escaped ? !Unescape(written, read.name) : (read.name.assign(written), false)) {
        read.problem = "the name holds an escape other than \\\\, \\n or \\r";
        return;
    }
    read.digest = Lowercase(digest);
    read.algorithm = known->algorithm;
}

// Expects a line that is not blank. Line skips blank and comment lines before calling this, and
// the leading-space search would find nothing on a blank line.
ReadLine ReadChecksumLine(std::string_view line)
{
    ReadLine read;
    std::size_t at = line.find_first_not_of(" \t");
    line.remove_prefix(at);
    // The tools put a backslash before a line whose name holds escapes. Without it, a backslash in
    // the name is kept as written.
    const bool escaped = !line.empty() && line[0] == '\\';
    if (escaped) {
        line.remove_prefix(1);
    }
    // A tag is letters, digits, dashes and slashes, then " (" or "(".
    std::size_t tagEnd = 0;
    while (tagEnd < line.size() && IsTagCharacter(line[tagEnd])) {
        ++tagEnd;
    }
    std::size_t digits = 0;
    while (digits < line.size() && IsHexDigit(line[digits])) {
        ++digits;
    }
    // A digest is all hexadecimal digits, so its run of tag characters ends where its hex run
    // does. A tag such as "SHA256" holds a letter beyond F, which makes its hex run shorter, and
    // it must be followed by a parenthesis.
    if (digits < tagEnd && (line.substr(tagEnd, 2) == " (" || line.substr(tagEnd, 1) == "(")) {
        // A parenthesis straight after the tag means the OpenSSL form "SHA256(name)= digest"; a
        // space first means the coreutils form.
        ReadTaggedLine(line, line.substr(0, tagEnd), line[tagEnd] == '(', escaped, read);
        return read;
    }
    if (digits == 0) {
        read.problem = "neither \"<digest>  <name>\" nor \"SHA256 (<name>) = <digest>\"";
        return read;
    }
    // A line of only hexadecimal digits, say a digest pasted without its name, lands here.
    if (digits == line.size()) {
        read.problem = "a digest with no name after it";
        return read;
    }
    // The digest must end at a space or tab: "abcg  x" stops at 'g' and is reported.
    if (line[digits] != ' ' && line[digits] != '\t') {
        read.problem = "the digest holds a character that is not a hexadecimal digit";
        return read;
    }
    // The algorithm comes only from the digest's length, so 64 digits are taken as SHA-256.
    read.algorithm = AlgorithmOfDigestLength(digits);
    if (read.algorithm == ChecksumAlgorithm::Unknown) {
        read.problem = DigitsProblem(digits);
        return read;
    }
    std::size_t name = digits + 1;
    // Coreutils puts a space or a '*' (text or binary mode) after the separating space: "<digest>
    // a.txt" and "<digest> *a.txt" both give the name "a.txt". One space alone also leaves
    // "a.txt".
    if (name < line.size() && (line[name] == ' ' || line[name] == '*')) {
        ++name;  // the text or binary mark
    }
    if (name == line.size()) {
        read.problem = "a digest with no name after it";
        return read;
    }
    if (escaped ? !Unescape(line.substr(name), read.name) : (read.name.assign(line.substr(name)), false)) {
        read.problem = "the name holds an escape other than \\\\, \\n or \\r";
        return read;
    }
    read.digest = Lowercase(line.substr(0, digits));
    return read;
}

// The steps of a relative name without "." steps and empty ones, so that
// "./a.txt", ".//a.txt" and "a.txt" name the same file the same way.
std::string WithoutEmptySteps(const std::string& name, char separator)
{
    // Steps of "..", and leading "..", are kept. An empty or all-"." name gives an empty string:
    // "./x//y/." gives "x/y".
    std::string kept;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= name.size(); ++at) {
        if (at == name.size() || name[at] == separator) {
            const std::size_t length = at - start;
            if (length > 0 && !(length == 1 && name[start] == '.')) {
                if (!kept.empty()) {
                    kept += separator;
                }
                kept.append(name, start, length);
            }
            start = at + 1;
        }
    }
    return kept;
}

// The name as an entry keeps it: with the platform's separators, without
// "." steps and empty ones; `relative` when it is to be joined to the list's
// folder.
std::string StoredName(const std::string& name, char separator, bool& relative)
{
    std::string path = name;
    if (separator != '/') {
        for (char& c : path) {
            if (c == '/') {
                c = separator;
            }
        }
    }
    // Decided on the name before slashes are converted. With a backslash separator IsAbsolute
    // accepts both slashes anyway.
    relative = !IsAbsolute(name, separator);
    if (!relative) {
        // On Linux the same for absolute names; a Windows path's root (a
        // drive, a network share) is left as it is written.
        if (separator != '/') {
            return path;
        }
        // On Linux the leading slash is put back after the steps are cleaned: "//a/./b" becomes
        // "/a/b".
        std::string rooted(1, '/');
        rooted += WithoutEmptySteps(path, separator);
        return rooted;
    }
    return WithoutEmptySteps(path, separator);
}

// How far from the start a NUL byte tells a binary file.
constexpr std::size_t BinaryLookBytes = 8192;

// Encodes one code point as UTF-8 bytes: U+00E9 gives 0xC3 0xA9, and U+1F600 gives four bytes
// starting with 0xF0.
void AppendUtf8(std::string& text, char32_t c)
{
    if (c < 0x80) {
        text += char(c);
    } else if (c < 0x800) {
        text += char(0xC0 | (c >> 6));
        text += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text += char(0xE0 | (c >> 12));
        text += char(0x80 | ((c >> 6) & 0x3F));
        text += char(0x80 | (c & 0x3F));
    } else {
        text += char(0xF0 | (c >> 18));
        text += char(0x80 | ((c >> 12) & 0x3F));
        text += char(0x80 | ((c >> 6) & 0x3F));
        text += char(0x80 | (c & 0x3F));
    }
}

constexpr char32_t Replacement = 0xFFFD;

// The input must be a hexadecimal digit. OR-ing in 0x20 lowercases a letter, so 'B' and 'b' both
// give 11.
int HexValue(char c)
{
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

}  // namespace

// Unknown gives an empty string, which SuggestedChecksumFileName tests for.
const char* ChecksumAlgorithmName(ChecksumAlgorithm algorithm)
{
    for (const AlgorithmName& known : AlgorithmNames) {
        if (known.algorithm == algorithm) {
            return known.name;
        }
    }
    return "";
}

ChecksumAlgorithm AlgorithmOfDigestLength(std::size_t digits)
{
    for (const AlgorithmName& known : AlgorithmNames) {
        if (known.digits == digits) {
            return known.algorithm;
        }
    }
    return ChecksumAlgorithm::Unknown;
}

ChecksumEntries::ChecksumEntries(std::initializer_list<ChecksumEntry> entries)
{
    for (const ChecksumEntry& entry : entries) {
        push_back(entry);
    }
}

// Each entry's name bytes are stored followed by its digest packed two hex digits to a byte, so a
// 64-digit SHA-256 digest takes 32 bytes. The Record keeps only the block, offset and lengths.
void ChecksumEntries::Add(std::string_view name, bool relative, std::string_view digest, ChecksumAlgorithm algorithm,
                          int line)
{
    const std::size_t bytes = name.size() + digest.size() / 2;
    // When the current block lacks room, a new one is started. It is BlockBytes long, or as long
    // as this entry if that is more, so an entry never spans two blocks.
    if (bytes > BlockBytes - blockUsed_) {
        blocks_.push_back(std::make_unique<char[]>(std::max(BlockBytes, bytes)));
        blockUsed_ = 0;
    }
    char* at = blocks_.back().get() + blockUsed_;
    std::copy(name.begin(), name.end(), at);
    // The digest must be hexadecimal, as the reader has checked: "3f" is stored as the byte 0x3F.
    for (std::size_t digit = 0; digit + 1 < digest.size(); digit += 2) {
        at[name.size() + digit / 2] = char(HexValue(digest[digit]) << 4 | HexValue(digest[digit + 1]));
    }
    records_.push_back(Record{std::uint32_t(blocks_.size() - 1), std::uint32_t(blockUsed_),
                              std::uint32_t(name.size()), std::int32_t(line), std::uint8_t(algorithm), relative});
    blockUsed_ += bytes;
}

void ChecksumEntries::push_back(const ChecksumEntry& entry)
{
    Add(entry.path, false, entry.digest, entry.algorithm, entry.line);
}

// Only the record goes; its bytes stay in their block until the entries are destroyed.
void ChecksumEntries::Erase(std::size_t at)
{
    records_.erase(records_.begin() + std::ptrdiff_t(at));
}

std::string_view ChecksumEntries::Name(const Record& record) const
{
    return std::string_view(blocks_[record.block].get() + record.offset, record.nameLength);
}

const unsigned char* ChecksumEntries::DigestBytes(const Record& record) const
{
    return reinterpret_cast<const unsigned char*>(blocks_[record.block].get() + record.offset + record.nameLength);
}

ChecksumEntry ChecksumEntries::operator[](std::size_t at) const
{
    return ChecksumEntry{Path(at), Digest(at), Algorithm(at), Line(at)};
}

// A relative entry is the list's folder followed by its stored name, so the folder must end with
// its separator for the two to join correctly.
std::string ChecksumEntries::Path(std::size_t at) const
{
    const Record& record = records_[at];
    std::string path = record.relative ? folder_ : std::string();
    path += Name(record);
    return path;
}

// Gives the same answer as comparing with Path(at), but without building the joined string: the
// folder prefix and the name are checked separately.
bool ChecksumEntries::PathIs(std::size_t at, std::string_view path) const
{
    const Record& record = records_[at];
    const std::string_view name = Name(record);
    if (!record.relative) {
        return path == name;
    }
    return path.size() == folder_.size() + name.size() && path.substr(0, folder_.size()) == folder_ &&
           path.substr(folder_.size()) == name;
}

// The byte count comes from the algorithm (SHA-384: 96 / 2 = 48 bytes), and the digest is written
// back as lowercase hexadecimal.
std::string ChecksumEntries::Digest(std::size_t at) const
{
    const Record& record = records_[at];
    static const char Hex[] = "0123456789abcdef";
    const std::size_t bytes = DigitsOf(ChecksumAlgorithm(record.algorithm)) / 2;
    const unsigned char* digest = DigestBytes(record);
    std::string text(bytes * 2, '0');
    for (std::size_t byte = 0; byte < bytes; ++byte) {
        text[2 * byte] = Hex[digest[byte] >> 4];
        text[2 * byte + 1] = Hex[digest[byte] & 15];
    }
    return text;
}

// Hashing the folder and then the name gives the same value as hashing Path(at), without joining
// the two.
std::uint64_t ChecksumEntries::PathHash(std::size_t at) const
{
    // FNV-1a over the path as Path gives it.
    std::uint64_t hash = 14695981039346656037u;
    auto add = [&hash](std::string_view bytes) {
        for (char c : bytes) {
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
        }
    };
    const Record& record = records_[at];
    if (record.relative) {
        add(folder_);
    }
    add(Name(record));
    return hash;
}

// Each block is counted as BlockBytes plus a pointer, and each entry as one Record.
std::size_t ChecksumEntries::BytesHeld() const
{
    return folder_.capacity() + blocks_.size() * (BlockBytes + sizeof(void*)) + records_.size() * sizeof(Record);
}

// The folder is handed to the entries, and Path puts it before each relative name.
ChecksumReader::ChecksumReader(const std::string& folder, char separator, std::size_t maxLineBytes,
                               std::size_t maxEntries)
    : folder_(folder), separator_(separator), maxLineBytes_(maxLineBytes), maxEntries_(maxEntries)
{
    list_.entries.SetFolder(folder);
}

// Bytes may come in any chunk sizes; Finish must follow the last chunk. After a fatal problem
// (done_), further input is ignored.
void ChecksumReader::Read(std::string_view bytes)
{
    if (done_) {
        return;
    }
    if (!started_) {
        // The first two bytes tell UTF-16 (Windows PowerShell's redirection
        // writes so), which is read as the same text in UTF-8.
        head_.append(bytes);
        // The encoding is only known from the first two bytes, so a one-byte first chunk is held
        // in head_ until more arrives.
        if (head_.size() < 2) {
            return;
        }
        started_ = true;
        // A little-endian or big-endian UTF-16 byte order mark is dropped, and the rest is turned
        // into UTF-8. Any other start is taken as UTF-8 and kept whole.
        utf16_ = head_.compare(0, 2, "\xFF\xFE") == 0 || head_.compare(0, 2, "\xFE\xFF") == 0;
        bigEndian_ = head_[0] == '\xFE';
        std::string head = std::move(head_);
        head_.clear();
        Decoded(std::string_view(head).substr(utf16_ ? 2 : 0));
        return;
    }
    Decoded(bytes);
}

// UTF-16 is turned into UTF-8 two bytes at a time. For little-endian, 0x41 0x00 gives U+0041.
void ChecksumReader::Decoded(std::string_view bytes)
{
    if (!utf16_) {
        text_.append(bytes);
    } else {
        std::size_t at = 0;
        auto unit = [&](unsigned first, unsigned second) {
            return char32_t(bigEndian_ ? (first << 8 | second) : (second << 8 | first));
        };
        while (at < bytes.size()) {
            // A chunk that ends mid-unit leaves its last byte in oddByte_, and the next chunk's
            // first byte completes it.
            if (oddByte_ < 0) {
                if (at + 1 == bytes.size()) {
                    oddByte_ = static_cast<unsigned char>(bytes[at++]);
                    break;
                }
            }
            char32_t c;
            if (oddByte_ >= 0) {
                c = unit(unsigned(oddByte_), static_cast<unsigned char>(bytes[at++]));
                oddByte_ = -1;
            } else {
                c = unit(static_cast<unsigned char>(bytes[at]), static_cast<unsigned char>(bytes[at + 1]));
                at += 2;
            }
            // A high surrogate waits for the next unit. D83D followed by DE00 gives 0x10000 +
            // (0x3D << 10) + 0x200 = U+1F600. Any other next unit turns the high surrogate into
            // U+FFFD and is then read on its own.
            if (highSurrogate_ != 0) {
                const char32_t high = highSurrogate_;
                highSurrogate_ = 0;
                if (c >= 0xDC00 && c < 0xE000) {
                    AppendUtf8(text_, 0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00));
                    continue;
                }
                AppendUtf8(text_, Replacement);
            }
            if (c >= 0xD800 && c < 0xDC00) {
                highSurrogate_ = c;
                continue;
            }
            // A low surrogate with no high one before it becomes U+FFFD.
            AppendUtf8(text_, c >= 0xD800 && c < 0xE000 ? Replacement : c);
        }
    }
    Lines(false);
}

// Cuts text_ into lines at '\n' and passes each complete one to Line. The unfinished tail stays in
// text_ unless it is too long or this is the end.
void ChecksumReader::Lines(bool atEnd)
{
    if (!checked_) {
        // NUL bytes near the start tell a binary file, chosen by mistake; one
        // further on is a fault of its line.
        if (text_.size() < BinaryLookBytes && !atEnd) {
            return;
        }
        // The binary check waits for 8192 bytes of text, or for the end, so that a NUL anywhere in
        // that span is seen before any line is read.
        checked_ = true;
        if (std::string_view(text_).substr(0, BinaryLookBytes).find('\0') != std::string_view::npos) {
            list_.problems.push_back({0, "the file holds binary data (NUL bytes); it is not a checksum file"});
            text_.clear();
            done_ = true;
            return;
        }
        // A UTF-8 byte order mark is removed, so the first line's digest or tag starts at its
        // first byte.
        if (text_.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            text_.erase(0, 3);
        }
    }
    std::size_t start = 0;
    while (!done_) {
        // The search resumes past what earlier calls scanned, so a long unfinished line is not
        // searched again with each chunk.
        const std::size_t end = text_.find('\n', std::max(start, scanned_));
        if (end == std::string::npos) {
            const std::size_t pending = text_.size() - start;
            if (skipping_) {
                skipped_ += pending;
                start = text_.size();
            } else if (pending > maxLineBytes_ + 1) {
                // Longer than any entry: what follows up to its end is passed
                // over and the line is named when its end comes.
                skipping_ = true;
                skipped_ = pending;
                start = text_.size();
            }
            // At the end, the last line without '\n' is still read, with lastWithoutEnd set. A
            // line being skipped is passed as well, so it is reported.
            if (atEnd && (skipping_ || start < text_.size())) {
                Line(std::string_view(text_).substr(start), true);
                start = text_.size();
            }
            break;
        }
        if (skipping_) {
            skipped_ += end - start;
        }
        Line(std::string_view(text_).substr(start, end - start), false);
        start = end + 1;
    }
    // Consumed lines are dropped. The +1 in the length test above leaves room for a '\r' before
    // '\n'.
    text_.erase(0, start);
    scanned_ = text_.size();
}

// The limit is shown in whole KiB from 1024 bytes up: 65536 gives "64 KiB", and 1500 gives "1
// KiB".
std::string ChecksumReader::TooLongProblem() const
{
    const std::string limit = maxLineBytes_ >= 1024 ? std::to_string(maxLineBytes_ >> 10) + " KiB"
                                                    : std::to_string(maxLineBytes_) + " bytes";
    return "the line is longer than " + limit + "; no checksum line is that long";
}

// Problems carry the current line number, so Line must have counted the line before calling this.
void ChecksumReader::Problem(std::string reason, bool lastWithoutEnd)
{
    if (lastWithoutEnd) {
        reason += " (the last line has no line end: the file may be cut short)";
    }
    list_.problems.push_back({number_, std::move(reason)});
}

// Blank lines and lines starting with '#' after spaces are counted but give no entry and no
// problem. A CRLF line's '\r' is removed before the length test.
void ChecksumReader::Line(std::string_view line, bool lastWithoutEnd)
{
    // The count stops before it would overflow, and reading ends there.
    if (number_ == std::numeric_limits<int>::max()) {
        list_.problems.push_back({number_, "the file has more lines than can be counted; the rest is not read"});
        done_ = true;
        return;
    }
    ++number_;
    // A skipped line's text is only its tail, so it is just reported as too long.
    if (skipping_) {
        skipping_ = false;
        Problem(TooLongProblem(), lastWithoutEnd);
        skipped_ = 0;
        return;
    }
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    if (line.size() > maxLineBytes_) {
        Problem(TooLongProblem(), lastWithoutEnd);
        return;
    }
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') {
        return;
    }
    ReadLine read;
    if (line.find('\0') != std::string_view::npos) {
        read.problem = "the line holds a NUL byte";
    } else {
        read = ReadChecksumLine(line);
    }
    if (!read.problem.empty()) {
        Problem(std::move(read.problem), lastWithoutEnd);
        return;
    }
    // Reading stops at the first valid entry past maxEntries_, with one problem naming that line.
    if (list_.entries.size() >= maxEntries_) {
        list_.problems.push_back({number_, "the list has more than " + std::to_string(maxEntries_) +
                                               " entries; this line and those after it are not read"});
        done_ = true;
        return;
    }
    bool relative = false;
    const std::string name = StoredName(read.name, separator_, relative);
    list_.entries.Add(name, relative, read.digest, read.algorithm, number_);
}

// Input shorter than two bytes is decoded as UTF-8 here. A UTF-16 unit or surrogate left unpaired
// at the end becomes U+FFFD, and the last line is read. The list is moved out.
ChecksumList ChecksumReader::Finish()
{
    if (!started_ && !head_.empty()) {
        started_ = true;
        std::string head = std::move(head_);
        head_.clear();
        Decoded(head);
    }
    if (!done_ && utf16_) {
        if (highSurrogate_ != 0) {
            AppendUtf8(text_, Replacement);
            highSurrogate_ = 0;
        }
        if (oddByte_ >= 0) {
            AppendUtf8(text_, Replacement);
            oddByte_ = -1;
        }
    }
    if (!done_) {
        Lines(true);
    }
    return std::move(list_);
}

// Reads the whole text as one chunk, with the reader's default limits.
ChecksumList ParseChecksumText(const std::string& text, const std::string& folder, char separator)
{
    ChecksumReader reader(folder, separator);
    reader.Read(text);
    return reader.Finish();
}

// The folder must end with the separator and the path must be longer: folder "/data/" and path
// "/data/a/b.iso" give "a/b.iso". Any other path is written whole.
std::string NameInChecksumFile(const std::string& path, const std::string& folder, char separator)
{
    if (!folder.empty() && folder.back() == separator && path.size() > folder.size() &&
        path.compare(0, folder.size(), folder) == 0) {
        return path.substr(folder.size());
    }
    return path;
}

std::string ChecksumLine(const std::string& digest, const std::string& name, char separator)
{
    std::string written;
    bool escaped = false;
    // "-" alone would make the tools read their standard input.
    const std::string shown = name == "-" ? "./-" : name;
    // With a backslash separator, backslashes become '/', so only on '/' platforms is a backslash
    // in a name escaped.
    for (char c : shown) {
        if (c == separator && separator != '/') {
            written += '/';
        } else if (c == '\\') {
            written += "\\\\";
            escaped = true;
        } else if (c == '\n') {
            written += "\\n";
            escaped = true;
        } else if (c == '\r') {
            written += "\\r";
            escaped = true;
        } else {
            written += c;
        }
    }
    // The leading backslash marks an escaped line, as ReadChecksumLine expects. "a\nb" gives "\" +
    // digest + "  a\nb" with the newline written as backslash-n. The two spaces are the text-mode
    // form.
    return (escaped ? "\\" : "") + digest + "  " + written + "\n";
}

// Sha512 gives "SHA512SUMS". Unknown has an empty name and falls back to "SHA256SUMS".
std::string SuggestedChecksumFileName(ChecksumAlgorithm algorithm)
{
    const char* name = ChecksumAlgorithmName(algorithm);
    return std::string(*name != '\0' ? name : "SHA256") + "SUMS";
}

std::string ChecksumProblemsText(const std::vector<ChecksumProblem>& problems, std::size_t most)
{
    std::string text;
    for (std::size_t at = 0; at < problems.size() && at < most; ++at) {
        if (problems[at].line > 0) {
            text += "line " + std::to_string(problems[at].line) + ": ";
        }
        text += problems[at].reason + "\n";
    }
    if (problems.size() > most) {
        text += "... and " + std::to_string(problems.size() - most) + " more\n";
    }
    return text;
}
