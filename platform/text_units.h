// What both backends share about texts beyond the toolkit's interface
// (ReadTextUnit is part of that, in toolkit.h).
#pragma once

#include <string>
#include <vector>

#include "platform/toolkit.h"

namespace tk {

// The text a task-list cell shows for `text`: always valid UTF-8, on one
// line, with nothing that would reorder it. Control characters become escapes
// (\n, \r, \t, and \xhh for the others), the other line formats \uhhhh, and
// each byte that is not part of well-formed UTF-8 U+FFFD. Plain text, the
// backslash included, stays as it is.
std::string VisibleText(const std::string& text);

// The column texts of a row given to AppendListItem, split at each '\n' as
// bytes (they need not be UTF-8). Always at least one.
std::vector<std::string> ColumnTexts(const std::string& columns);

}  // namespace tk
