// The command line and standard streams on Linux.
#include "platform/program_arguments.h"

#include <unistd.h>

#include <cstdio>

std::vector<std::string> ProgramArguments(int argc, char** argv)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    return arguments;
}

std::string AbsolutePath(const std::string& path)
{
    if (path.empty() || path[0] == '/') {
        return path;
    }
    std::string rest = path;
    // Drops each leading "./" together with any slashes after it, so ".//a/b" becomes "a/b"; a
    // bare "./" leaves nothing, which stands for the current folder.
    while (rest.size() >= 2 && rest[0] == '.' && rest[1] == '/') {
        rest.erase(0, rest.find_first_not_of('/', 1));
    }
    if (rest == ".") {
        rest.clear();
    }
    std::vector<char> folder(4096);
    // Any failure doubles the buffer and tries again, so a long current folder path still fits;
    // past 1 MiB the path is given back unchanged.
    while (getcwd(folder.data(), folder.size()) == nullptr) {
        if (folder.size() > (1u << 20)) {
            return path;  // no current folder (removed, or too deep): as given
        }
        folder.resize(folder.size() * 2);
    }
    std::string absolute = folder.data();
    // Only "/" already ends with a slash, so the joined path never gets a doubled one.
    if (absolute.empty() || absolute.back() != '/') {
        absolute += '/';
    }
    return absolute + rest;
}

void WriteStandardStream(bool error, const std::string& text)
{
    std::FILE* stream = error ? stderr : stdout;
    std::fwrite(text.data(), 1, text.size(), stream);
    // Flushed at once, so text written to the two streams appears in the order it was written.
    std::fflush(stream);
}
