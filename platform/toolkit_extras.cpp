// Row marks and scripted dialogs, alike on both backends.
#include "platform/toolkit_extras.h"

#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>

#include "platform/toolkit_driver.h"

namespace tk {

// The table is indexed by the mark's underlying value, so its rows must stay in the order of the
// RowMark enumerators. The row for value 0 has no symbol and no name, and a white background.
const RowMarkLook& LookOf(RowMark mark)
{
    // Green tick, red cross, grey question mark, orange exclamation mark: the
    // shape tells what the colour tells.
    static const RowMarkLook Looks[] = {
        {"", {0, 0, 0}, {255, 255, 255}, ""},
        {"\xE2\x9C\x94", {0, 128, 0}, {220, 245, 220}, "matches"},
        {"\xE2\x9C\x98", {200, 0, 0}, {250, 215, 215}, "does not match"},
        {"?", {90, 90, 90}, {230, 230, 230}, "missing"},
        {"!", {190, 100, 0}, {250, 235, 200}, "could not be read"},
    };
    return Looks[static_cast<int>(mark)];
}

// Reads the keys after the first tab of a menu entry. Only "Ctrl+" and one capital letter, with an
// optional "Shift+" between, is accepted: "Open\tCtrl+Shift+O" gives 'O' with shift, while
// "Ctrl+o", "Ctrl+F5" or an entry with no tab give an invalid Shortcut.
Shortcut ShortcutOf(const std::string& entry)
{
    const std::size_t tab = entry.find('\t');
    if (tab == std::string::npos) return {};
    std::string keys = entry.substr(tab + 1);
    Shortcut shortcut;
    // rfind from position 0 only tests for a prefix.
    if (keys.rfind("Ctrl+", 0) != 0) return {};
    keys.erase(0, 5);
    if (keys.rfind("Shift+", 0) == 0) {
        shortcut.shift = true;
        keys.erase(0, 6);
    }
    if (keys.size() != 1 || keys[0] < 'A' || keys[0] > 'Z') return {};
    shortcut.letter = keys[0];
    shortcut.valid = true;
    return shortcut;
}

PageKey PageKeyOf(const std::string& key)
{
    PageKey page;
    if (key == "Delete") {
        page.valid = page.del = true;
    } else if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F') {
        const int number = std::atoi(key.c_str() + 1);
        // The round trip through to_string rejects forms that atoi would accept. "F05" parses to
        // 5, but "05" is not "5"; "F1x" parses to 1, but "1x" is not "1". "F13" fails the range.
        page.valid = number >= 1 && number <= 12 && key.compare(1, std::string::npos, std::to_string(number)) == 0;
        page.function = page.valid ? number : 0;
    } else {
        // The leading tab makes ShortcutOf treat the whole key as the part after the tab, so
        // "Ctrl+S" and "Ctrl+Shift+S" are read here too.
        page.withCtrl = ShortcutOf("\t" + key);
        page.valid = page.withCtrl.valid;
    }
    return page;
}

const NoticeLook& NoticeLookOf(bool warning)
{
    // A tooltip's pale yellow, or the pale orange and the sign of a row that
    // could not be read.
    static const NoticeLook Looks[] = {
        {"", {0, 0, 0}, {255, 255, 225}, {118, 118, 118}},
        {"\xE2\x9A\xA0", {150, 60, 0}, {255, 228, 196}, {190, 100, 0}},
    };
    // Row 0 is the plain look with no sign, and row 1 is the warning look.
    return Looks[warning ? 1 : 0];
}

namespace script {
namespace {

// Guards the four values below; every function in this file touches them only while holding it.
std::mutex lock;
bool active = false;
std::deque<std::string> files;
std::deque<bool> answers;
std::vector<std::string> shown;

}  // namespace

bool Active()
{
    std::lock_guard<std::mutex> hold(lock);
    return active;
}

std::string NextFile()
{
    std::lock_guard<std::mutex> hold(lock);
    // An empty queue yields "", so a dialog asked for more files than were scripted gets a cancel.
    if (files.empty()) return std::string();
    std::string file = files.front();
    files.pop_front();
    return file;
}

bool NextAnswer()
{
    std::lock_guard<std::mutex> hold(lock);
    // With no answer left, the dialog is answered false.
    if (answers.empty()) return false;
    bool answer = answers.front();
    answers.pop_front();
    return answer;
}

void Record(const std::string& title, const std::string& text)
{
    std::lock_guard<std::mutex> hold(lock);
    // Each entry joins title and text, e.g. "Error: not found". TakeShownMessages empties the
    // list.
    shown.push_back(title + ": " + text);
}

}  // namespace script

namespace drive {

void ScriptDialogs(const std::vector<std::string>& files, const std::vector<bool>& answers)
{
    std::lock_guard<std::mutex> hold(script::lock);
    script::active = true;
    // assign replaces whatever was left from an earlier script instead of appending to it.
    script::files.assign(files.begin(), files.end());
    script::answers.assign(answers.begin(), answers.end());
}

std::vector<std::string> TakeShownMessages()
{
    std::lock_guard<std::mutex> hold(script::lock);
    std::vector<std::string> taken;
    // The swap hands over the recorded messages and leaves the list empty, so each message is
    // returned at most once.
    taken.swap(script::shown);
    return taken;
}

}  // namespace drive
}  // namespace tk
