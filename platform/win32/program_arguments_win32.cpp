// The command line and standard streams on Windows: the UTF-16 command line,
// taken apart as the C runtime does (CommandLineToArgvW).
#include <windows.h>
#include <shellapi.h>

#include <cstdio>

#include "platform/program_arguments.h"

namespace {

std::string Utf8Of(const wchar_t* text, int length)
{
    if (length == 0) {
        return std::string();
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string result(std::size_t(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr);
    }
    return result;
}

std::wstring WideOf(const std::string& text)
{
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0);
    std::wstring result(std::size_t(size > 0 ? size : 0), L'\0');
    if (size > 0) {
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), result.data(), size);
    }
    return result;
}

}  // namespace

std::vector<std::string> ProgramArguments(int, char**)
{
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words == nullptr) {
        return arguments;
    }
    for (int i = 1; i < count; ++i) {
        arguments.push_back(Utf8Of(words[i], int(wcslen(words[i]))));
    }
    LocalFree(words);
    return arguments;
}

std::string AbsolutePath(const std::string& path)
{
    const std::wstring wide = WideOf(path);
    if (path.empty() || wide.empty() || wide.find(L'\0') != std::wstring::npos) {
        return path;  // not UTF-8, or a NUL inside: names no file, left as it is
    }
    // GetFullPathNameW works on the text alone and never touches the disk.
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        return path;
    }
    std::wstring full(size, L'\0');
    const DWORD written = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (written == 0 || written >= size) {
        return path;
    }
    return Utf8Of(full.data(), int(written));
}

void WriteStandardStream(bool error, const std::string& text)
{
    // A program of the windows subsystem has no console of its own: started
    // from a console without redirection, it writes to the console it was
    // started from.
    const DWORD which = error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
    HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        if (AttachConsole(ATTACH_PARENT_PROCESS)) {
            const std::wstring name = L"CONOUT$";
            handle = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
            if (handle != INVALID_HANDLE_VALUE) {
                SetStdHandle(which, handle);
            }
        }
    }
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        const std::wstring wide = WideOf(text);
        DWORD done = 0;
        WriteConsoleW(handle, wide.data(), DWORD(wide.size()), &done, nullptr);
        return;
    }
    DWORD done = 0;
    WriteFile(handle, text.data(), DWORD(text.size()), &done, nullptr);
}
