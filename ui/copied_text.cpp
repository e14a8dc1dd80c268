// The path lines of "Copy all hashes"; the rules are in copied_text.h.
#include "ui/copied_text.h"

#include "platform/toolkit.h"

namespace {

struct NamedEscape {
    char character;
    const char* written;
};

constexpr NamedEscape NamedEscapes[] = {
    {'\\', "\\\\"},
    {'\n', "\\n"},
    {'\r', "\\r"},
    {'\t', "\\t"},
};

// Writes one byte as \x and two lowercase hex digits, high nibble first, so byte 0x1B becomes
// \x1b.
void AppendByteEscape(std::string& line, unsigned char byte)
{
    static const char Digits[] = "0123456789abcdef";
    line += "\\x";
    line += Digits[byte >> 4];
    line += Digits[byte & 0xF];
}

}  // namespace

std::string CopiedPath(const std::string& path, char separator)
{
    // A leading backslash forces escaping even when it is the separator, so the line is not read
    // as an escaped one.
    bool needed = !path.empty() && path[0] == '\\';
    std::string escaped;
    for (std::size_t at = 0; at < path.size();) {
        const tk::TextUnit unit = tk::ReadTextUnit(path, at);
        const char first = path[at];
        const NamedEscape* named = nullptr;
        for (const NamedEscape& escape : NamedEscapes) {
            if (unit.length == 1 && first == escape.character) {
                named = &escape;
            }
        }
        if (named != nullptr) {
            escaped += named->written;
            // A backslash alone needs escaping only when it is not the separator; it is still
            // doubled in `escaped`, in case something else makes escaping needed.
            needed = needed || first != '\\' || separator != '\\';
        } else if (unit.kind == tk::TextUnitKind::Plain) {
            escaped.append(path, at, unit.length);
        } else {
            for (std::size_t byte = at; byte < at + unit.length; ++byte) {
                AppendByteEscape(escaped, static_cast<unsigned char>(path[byte]));
            }
            needed = true;
        }
        at += unit.length;
    }
    // On Windows C:\a gives back the path unchanged, while on Linux it gives \C:\\a.
    return needed ? "\\" + escaped : path;
}
