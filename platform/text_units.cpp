// Reading texts that may hold any bytes, and the form in which the task list
// shows them, for both backends. A file name on Linux is bytes: any but '/'
// and NUL, line breaks and bytes that are not UTF-8 included.
#include "platform/text_units.h"

namespace tk {
namespace {

TextUnitKind KindOf(char32_t code)
{
    if (code < 0x20 || code == 0x7F) {
        return TextUnitKind::Control;
    }
    bool lineFormat = (code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029 || code == 0x061C ||
                      code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
                      (code >= 0x2066 && code <= 0x2069);
    return lineFormat ? TextUnitKind::LineFormat : TextUnitKind::Plain;
}

void AppendHex(std::string& text, unsigned value, int digits)
{
    static const char Digits[] = "0123456789abcdef";
    for (int digit = digits - 1; digit >= 0; --digit) {
        text += Digits[(value >> (4 * digit)) & 0xF];
    }
}

}  // namespace

TextUnit ReadTextUnit(const std::string& text, std::size_t at)
{
    auto byte = [&](std::size_t index) -> unsigned {
        return index < text.size() ? static_cast<unsigned char>(text[index]) : 0u;  // 0 ends any sequence
    };
    const unsigned lead = byte(at);
    const TextUnit stray{1, TextUnitKind::Stray, lead};
    // The well-formed sequences: the lead byte gives the length and the range
    // of the second byte, which keeps out overlong forms, the surrogates and
    // everything past U+10FFFF.
    std::size_t length = 1;
    char32_t code = lead;
    unsigned secondLow = 0x80;
    unsigned secondHigh = 0xBF;
    if (lead < 0x80) {
        return TextUnit{1, KindOf(code), code};
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        secondLow = lead == 0xE0 ? 0xA0 : 0x80;
        secondHigh = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        secondLow = lead == 0xF0 ? 0x90 : 0x80;
        secondHigh = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return stray;
    }
    for (std::size_t next = 1; next < length; ++next) {
        const unsigned value = byte(at + next);
        const unsigned low = next == 1 ? secondLow : 0x80;
        const unsigned high = next == 1 ? secondHigh : 0xBF;
        if (value < low || value > high) {
            return stray;
        }
        code = (code << 6) | (value & 0x3F);
    }
    return TextUnit{length, KindOf(code), code};
}

std::string VisibleText(const std::string& text)
{
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const TextUnit unit = ReadTextUnit(text, at);
        switch (unit.kind) {
        case TextUnitKind::Plain:
            shown.append(text, at, unit.length);
            break;
        case TextUnitKind::Control:
            // Escapes rather than the Unicode control pictures, which many
            // fonts lack: a row must show what it holds with any font.
            if (unit.code == '\n') {
                shown += "\\n";
            } else if (unit.code == '\r') {
                shown += "\\r";
            } else if (unit.code == '\t') {
                shown += "\\t";
            } else {
                shown += "\\x";
                AppendHex(shown, static_cast<unsigned>(unit.code), 2);
            }
            break;
        case TextUnitKind::LineFormat:
            shown += "\\u";
            AppendHex(shown, static_cast<unsigned>(unit.code), 4);
            break;
        case TextUnitKind::Stray:
            shown += "\xEF\xBF\xBD";  // U+FFFD
            break;
        }
        at += unit.length;
    }
    return shown;
}

std::vector<std::string> ColumnTexts(const std::string& columns)
{
    std::vector<std::string> texts;
    for (std::size_t begin = 0;;) {
        const std::size_t end = columns.find('\n', begin);
        texts.push_back(columns.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos) {
            return texts;
        }
        begin = end + 1;
    }
}

}  // namespace tk
