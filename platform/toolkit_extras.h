// What both backends share about row marks and dialogs beyond the toolkit's
// interface: the marks' symbols, colours and names, and the scripted answers
// that the driver gives the dialogs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/toolkit.h"

namespace tk {

struct RowMarkLook {
    const char* symbol;  // UTF-8, drawn in front of the Results cell
    Rgb colour;          // of the symbol
    Rgb background;      // of the row
    const char* name;    // what accessibility tools and tooltips say
};
const RowMarkLook& LookOf(RowMark mark);

// How a notice looks: plain, or with the warning look.
struct NoticeLook {
    const char* sign;  // UTF-8, drawn before the text; "" for none
    Rgb signColour;
    Rgb background;
    Rgb border;
};
const NoticeLook& NoticeLookOf(bool warning);
// What assistive tools are told of a notice with the warning look.
inline const char* const NoticeWarningDescription = "Warning";

namespace script {

bool Active();
// The next scripted file name; "" (cancel) when none is left.
std::string NextFile();
bool NextAnswer();
void Record(const std::string& title, const std::string& text);

}  // namespace script
}  // namespace tk
