// Writing files and reading folders on Windows.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/file_writing.h"

namespace {

// Asks the needed length with a first call, then fills a string of exactly that size with a
// second; an empty input returns empty at once, since a zero length would make the first call
// fail.
std::wstring WideOf(const std::string& utf8)
{
    if (utf8.empty()) return std::wstring();
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(std::size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), length);
    return wide;
}

std::string Utf8Of(const std::wstring& wide)
{
    if (wide.empty()) return std::string();
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(std::size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), utf8.data(), length, nullptr, nullptr);
    return utf8;
}

// Falls back to "error " and the code when the system has no text for it. Trailing newlines,
// returns and periods are trimmed so the text can follow "...: " (for example "Access is
// denied.\r\n" becomes "Access is denied").
std::string SystemReason(DWORD error)
{
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string reason = text != nullptr ? Utf8Of(text) : "error " + std::to_string(error);
    if (text != nullptr) LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
        reason.pop_back();
    return reason;
}

// A file replaced keeps who may read and change it: the old file's access
// list, and its owner and group where this user may set them, go to the new
// file before it takes the name.
void KeepSecurityOf(const std::wstring& target, const std::wstring& replacement)
{
    const SECURITY_INFORMATION wanted = DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION |
                                        GROUP_SECURITY_INFORMATION;
    DWORD size = 0;
    // A call with no buffer only reports the size needed; a size of zero means the target's
    // security could not be read, and the replacement keeps its defaults.
    GetFileSecurityW(target.c_str(), wanted, nullptr, 0, &size);
    if (size == 0) return;
    std::vector<unsigned char> descriptor(size);
    if (!GetFileSecurityW(target.c_str(), wanted, descriptor.data(), size, &size)) return;
    // Setting owner and group can be refused to this user; the access list alone is then tried.
    if (!SetFileSecurityW(replacement.c_str(), wanted, descriptor.data())) {
        SetFileSecurityW(replacement.c_str(), DACL_SECURITY_INFORMATION, descriptor.data());
    }
}

}  // namespace

// Writes to a temporary file beside the target, flushes it, and only then renames it over the
// target, so the old contents stay until the new ones are complete; on failure `reason` is set and
// the temporary is removed.
bool ReplaceFileContents(const std::string& path, const std::string& contents, std::string& reason)
{
    const std::wstring target = WideOf(path);
    // The temporary name is short whatever the target's: a name near the
    // file system's limit must still be saved beside itself.
    const std::size_t separator = target.find_last_of(L"\\/");
    // The folder keeps its trailing separator; a bare name gives an empty folder, so the temporary
    // goes in the current directory.
    const std::wstring folder = separator == std::wstring::npos ? std::wstring() : target.substr(0, separator + 1);
    std::wstring temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    // CREATE_NEW fails with ERROR_FILE_EXISTS when a file of that name is left over; the next
    // number is tried, up to 100, while any other error stops at once.
    for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = folder + L"~quorvil-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(attempt) + L".tmp";
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        reason = "cannot create a file in that folder: " + SystemReason(GetLastError());
        return false;
    }
    bool written = true;
    for (std::size_t done = 0; written && done < contents.size();) {
        DWORD wrote = 0;
        // Chunks are at most 1 << 20 bytes because WriteFile takes a DWORD count: 2.5 MiB goes as
        // 1 MiB, 1 MiB, 0.5 MiB. A write reporting zero bytes counts as a failure so the loop
        // cannot spin.
        const DWORD part = DWORD(std::min<std::size_t>(contents.size() - done, 1u << 20));
        written = WriteFile(file, contents.data() + done, part, &wrote, nullptr) && wrote > 0;
        done += wrote;
    }
    written = written && FlushFileBuffers(file);
    // Taken before CloseHandle, which could change the last error.
    DWORD error = GetLastError();
    CloseHandle(file);
    if (written && GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) KeepSecurityOf(target, temporary);
    if (written && !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        written = false;
        error = GetLastError();
    }
    if (!written) {
        reason = "cannot write the file: " + SystemReason(error);
        DeleteFileW(temporary.c_str());
    }
    return written;
}

PathKind KindOfPath(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(WideOf(path).c_str());
    // Only not-found errors mean Missing; a denied or otherwise failing lookup is Other.
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathKind::Missing : PathKind::Other;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::Other;
    return PathKind::File;
}

void ReadFolderEntries(const std::string& folder, std::vector<std::string>& files, std::vector<std::string>& folders)
{
    std::string base = folder;
    // Names are appended to `base`, so it must end in a separator.
    if (base.empty() || (base.back() != '\\' && base.back() != '/')) base += '\\';
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(WideOf(base + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            files.push_back(base + Utf8Of(name));
        } else if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            folders.push_back(base + Utf8Of(name));
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}
