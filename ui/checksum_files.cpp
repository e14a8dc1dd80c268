// Reading and writing checksum files; the formats are in checksum_files.h.
#include "ui/checksum_files.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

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

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsTagCharacter(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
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

bool HasUpwardStep(const std::string& name, char separator)
{
    std::size_t start = 0;
    for (std::size_t at = 0; at <= name.size(); ++at) {
        if (at == name.size() || name[at] == '/' || name[at] == separator) {
            if (name.compare(start, at - start, "..") == 0 && at - start == 2) {
                return true;
            }
            start = at + 1;
        }
    }
    return false;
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

// "SHA256 (name) = digest". `tag` is what stands before " (".
void ReadTaggedLine(std::string_view line, std::string_view tag, bool escaped, ReadLine& read)
{
    const std::size_t close = line.rfind(") = ");
    if (close == std::string_view::npos || close < tag.size() + 2) {
        read.problem = "a tagged line needs the form " + std::string(tag) + " (name) = digest";
        return;
    }
    const std::string_view digest = line.substr(close + 4);
    const AlgorithmName* known = nullptr;
    for (const AlgorithmName& algorithm : AlgorithmNames) {
        if (tag == algorithm.name) {
            known = &algorithm;
        }
    }
    if (known == nullptr) {
        read.problem = "the algorithm " + std::string(tag) + " is not one of SHA224, SHA256, SHA384, SHA512";
        return;
    }
    for (char c : digest) {
        if (!IsHexDigit(c)) {
            read.problem = "the digest holds a character that is not a hexadecimal digit";
            return;
        }
    }
    if (digest.size() != known->digits) {
        read.problem = "a " + std::string(known->name) + " digest has " + std::to_string(known->digits) +
                       " hexadecimal digits, this one " + std::to_string(digest.size());
        return;
    }
    const std::string_view written = line.substr(tag.size() + 2, close - tag.size() - 2);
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
    // A tag is letters, digits and dashes, then " (".
    std::size_t tagEnd = 0;
    while (tagEnd < line.size() && IsTagCharacter(line[tagEnd])) {
        ++tagEnd;
    }
    std::size_t digits = 0;
    while (digits < line.size() && IsHexDigit(line[digits])) {
        ++digits;
    }
    if (digits < tagEnd && line.substr(tagEnd, 2) == " (") {
        ReadTaggedLine(line, line.substr(0, tagEnd), escaped, read);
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
        return separator == '/' ? "/" + WithoutEmptySteps(path, separator) : path;
    }
    return folder + WithoutEmptySteps(path, separator);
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
    if (text.find('\0') != std::string::npos) {
        list.problems.push_back({0, "the file holds binary data (NUL bytes); it is not a checksum file"});
        return list;
    }
    std::string_view rest(text);
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") {
        rest.remove_prefix(3);
    }
    const std::size_t lines = std::size_t(std::count(rest.begin(), rest.end(), '\n')) + 1;
    struct FirstLine {
        int number;
        ChecksumAlgorithm algorithm;
    };
    std::unordered_map<std::string_view, FirstLine> firstLineOfPath;
    firstLineOfPath.reserve(lines);
    list.entries.reserve(lines);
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
        ReadLine read = ReadChecksumLine(line);
        if (read.problem.empty() && HasUpwardStep(read.name, separator)) {
            read.problem = "the name leads out of the checksum file's folder (\"..\")";
        }
        if (read.problem.empty()) {
            // The entry goes in first: the map's key looks at its path, which
            // stays where it is, the entries having room for every line.
            list.entries.push_back(
                {JoinedPath(read.name, folder, separator), std::move(read.digest), read.algorithm, number});
            auto [seen, added] =
                firstLineOfPath.emplace(list.entries.back().path, FirstLine{number, read.algorithm});
            if (added) {
                continue;
            }
            list.entries.pop_back();
            const FirstLine& first = seen->second;
            read.problem = first.algorithm == read.algorithm
                               ? "the same name as line " + std::to_string(first.number)
                               : std::string("a ") + ChecksumAlgorithmName(read.algorithm) + " digest for the name of line " +
                                     std::to_string(first.number) + ", which has a " +
                                     ChecksumAlgorithmName(first.algorithm) +
                                     " digest (lists that mix algorithms are not read)";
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
