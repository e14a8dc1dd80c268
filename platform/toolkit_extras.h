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

namespace script {

bool Active();
// The next scripted file name; "" (cancel) when none is left.
std::string NextFile();
bool NextAnswer();
void Record(const std::string& title, const std::string& text);

}  // namespace script
}  // namespace tk
