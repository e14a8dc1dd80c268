// How a path is written into the text of "Copy all hashes".
#pragma once

#include <string>

// The path's line in the copied text, without its line end. A path made of
// plain characters is copied exactly as it is. Any other path is escaped, so
// that it stays on one line and reads back to the same bytes, the way the
// common checksum tools write such names: the line begins with a backslash,
// and in the rest
//   \\    stands for a backslash,
//   \n    for a line feed, \r for a carriage return, \t for a tab,
//   \xHH  (two lowercase hexadecimal digits) for one byte: the other control
//         characters (U+0000 to U+001F, U+007F), each byte of a character that
//         breaks or reorders a line unseen (U+0080 to U+009F, U+2028, U+2029,
//         the bidirectional controls; see tk::TextUnitKind::LineFormat), and
//         each byte that is not part of well-formed UTF-8;
// every other character stands for itself. A path needs escaping when it
// holds any of these, or a backslash that is not `separator` (on Linux a
// backslash is part of a name; on Windows it separates folders, so
// C:\Data\x.txt stays as it is), or when it begins with a backslash (a
// Windows network path), which would otherwise read as the mark of an
// escaped line. The copied text is therefore always valid UTF-8.
std::string CopiedPath(const std::string& path, char separator);
