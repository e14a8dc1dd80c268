// Reading and writing checksum files; the formats are in checksum_files.h.
#include "ui/checksum_files.h"

#include <algorithm>
#include <string_view>

namespace {

struct AlgorithmName {
    ChecksumAlgorithm algorithm;
    const char* name;
    std::size_t digits;
};

constexpr AlgorithmName AlgorithmNames[] = {
    {ChecksumAlgorithm::Sha224, "SHA224", 56},
    {ChecksumAlgorithm::Sha256, "SHA256", 64},
    {ChecksumAlgorithm::Sha384, "SHA384", 96},
    {ChecksumAlgorithm::Sha512, "SHA512", 128},
};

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
    const std::size_t closeAt = line.rfind(close);
    if (closeAt == std::string_view::npos || closeAt < tag.size() + open.size()) {
        read.problem = "a tagged line needs the form " + std::string(tag) + std::string(open) + "name" +
                       std::string(close) + "digest";
        return;
    }
    const std::string_view digest = line.substr(closeAt + close.size());
    const TagName* known = nullptr;
    for (const TagName& name : TagNames) {
        if (SameLetters(tag, name.tag)) {
            known = &name;
        }
    }
    if (known == nullptr) {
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
    if (digest.size() != digits) {
        read.problem = "a " + name + " digest has " + std::to_string(digits) + " hexadecimal digits, this one " +
                       std::to_string(digest.size());
        return;
    }
    const std::size_t nameAt = tag.size() + open.size();
    const std::string_view written = line.substr(nameAt, closeAt - nameAt);
    if (escaped ? !Unescape(written, read.name) : (read.name.assign(written), false)) {
        read.problem = "the name holds an escape other than \\\\, \\n or \\r";
        return;
    }
    read.digest = Lowercase(digest);
    read.algorithm = known->algorithm;
}

ReadLine ReadChecksumLine(std::string_view line)
{
    ReadLine read;
    std::size_t at = line.find_first_not_of(" \t");
    line.remove_prefix(at);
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
    if (digits < tagEnd && (line.substr(tagEnd, 2) == " (" || line.substr(tagEnd, 1) == "(")) {
        ReadTaggedLine(line, line.substr(0, tagEnd), line[tagEnd] == '(', escaped, read);
        return read;
    }
    if (digits == 0) {
        read.problem = "neither \"<digest>  <name>\" nor \"SHA256 (<name>) = <digest>\"";
        return read;
    }
    if (digits == line.size()) {
        read.problem = "a digest with no name after it";
        return read;
    }
    if (line[digits] != ' ' && line[digits] != '\t') {
        read.problem = "the digest holds a character that is not a hexadecimal digit";
        return read;
    }
    read.algorithm = AlgorithmOfDigestLength(digits);
    if (read.algorithm == ChecksumAlgorithm::Unknown) {
        read.problem = DigitsProblem(digits);
        return read;
    }
    std::size_t name = digits + 1;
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

std::string JoinedPath(const std::string& name, const std::string& folder, char separator)
{
    std::string path = name;
    if (separator != '/') {
        for (char& c : path) {
            if (c == '/') {
                c = separator;
            }
        }
    }
    if (IsAbsolute(name, separator)) {
        // On Linux the same for absolute names; a Windows path's root (a
        // drive, a network share) is left as it is written.
        if (separator != '/') {
            return path;
        }
        std::string rooted(1, '/');
        rooted += WithoutEmptySteps(path, separator);
        return rooted;
    }
    std::string joined = folder;
    joined += WithoutEmptySteps(path, separator);
    return joined;
}

// How far from the start a NUL byte tells a binary file.
constexpr std::size_t BinaryLookBytes = 8192;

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

// UTF-16 (after its byte-order mark) as UTF-8; a lone surrogate or a last
// odd byte becomes U+FFFD.
std::string Utf8OfUtf16(std::string_view bytes, bool bigEndian)
{
    std::string text;
    text.reserve(bytes.size());
    auto unit = [&](std::size_t at) {
        const auto first = static_cast<unsigned char>(bytes[at]);
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        return char32_t(bigEndian ? (first << 8 | second) : (second << 8 | first));
    };
    constexpr char32_t Replacement = 0xFFFD;
    std::size_t at = 0;
    for (; at + 1 < bytes.size(); at += 2) {
        const char32_t c = unit(at);
        if (c >= 0xD800 && c < 0xDC00 && at + 3 < bytes.size()) {
            const char32_t low = unit(at + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                AppendUtf8(text, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
                at += 2;
                continue;
            }
        }
        AppendUtf8(text, c >= 0xD800 && c < 0xE000 ? Replacement : c);
    }
    if (at < bytes.size()) {
        AppendUtf8(text, Replacement);
    }
    return text;
}

}  // namespace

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

ChecksumList TooLargeChecksumList()
{
    ChecksumList list;
    list.problems.push_back({0, "the file is larger than " + std::to_string(MaxChecksumFileBytes >> 20) +
                                    " MiB; a checksum file is far smaller"});
    return list;
}

ChecksumList ParseChecksumText(const std::string& text, const std::string& folder, char separator)
{
    if (text.size() > MaxChecksumFileBytes) {
        return TooLargeChecksumList();
    }
    ChecksumList list;
    // A list written as UTF-16 (Windows PowerShell's redirection writes so)
    // is read as the same text in UTF-8.
    std::string decoded;
    const bool utf16 = text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0;
    if (utf16) {
        decoded = Utf8OfUtf16(std::string_view(text).substr(2), text[0] == '\xFE');
    }
    std::string_view rest(utf16 ? decoded : text);
    // NUL bytes near the start tell a binary file, chosen by mistake; one
    // further on is a fault of its line.
    if (rest.substr(0, BinaryLookBytes).find('\0') != std::string_view::npos) {
        list.problems.push_back({0, "the file holds binary data (NUL bytes); it is not a checksum file"});
        return list;
    }
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") {
        rest.remove_prefix(3);
    }
    list.entries.reserve(std::size_t(std::count(rest.begin(), rest.end(), '\n')) + 1);
    for (int number = 1; !rest.empty(); ++number) {
        const std::size_t end = rest.find('\n');
        const bool lastWithoutEnd = end == std::string_view::npos;
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(lastWithoutEnd ? rest.size() : end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == '#') {
            continue;
        }
        ReadLine read;
        if (line.find('\0') != std::string_view::npos) {
            read.problem = "the line holds a NUL byte";
        } else {
            read = ReadChecksumLine(line);
        }
        if (read.problem.empty()) {
            list.entries.push_back(
                {JoinedPath(read.name, folder, separator), std::move(read.digest), read.algorithm, number});
            continue;
        }
        if (lastWithoutEnd) {
            read.problem += " (the last line has no line end: the file may be cut short)";
        }
        list.problems.push_back({number, std::move(read.problem)});
    }
    return list;
}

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
    return (escaped ? "\\" : "") + digest + "  " + written + "\n";
}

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
