// Writing files and reading folders on Linux and other POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_writing.h"

namespace {

bool WriteAll(int descriptor, const std::string& contents)
{
    std::size_t done = 0;
    while (done < contents.size()) {
        const ssize_t wrote = ::write(descriptor, contents.data() + done, contents.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += std::size_t(wrote);
    }
    return true;
}

}  // namespace

bool ReplaceFileContents(const std::string& path, const std::string& contents, std::string& reason)
{
    std::string temporary = path + ".XXXXXX";
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) {
        reason = std::string("cannot create a file in that folder: ") + std::strerror(errno);
        return false;
    }
    // The new file gets the permissions a newly created file would have.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(descriptor, 0666 & ~mask);
    bool written = WriteAll(descriptor, contents) && ::fsync(descriptor) == 0;
    const int error = errno;
    written = ::close(descriptor) == 0 && written;
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        reason = std::string("cannot write the file: ") + std::strerror(written ? errno : error);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

PathKind KindOfPath(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return errno == ENOENT || errno == ENOTDIR ? PathKind::Missing : PathKind::Other;
    if (S_ISREG(status.st_mode)) return PathKind::File;
    if (S_ISDIR(status.st_mode)) return PathKind::Folder;
    return PathKind::Other;
}

void ReadFolderEntries(const std::string& folder, std::vector<std::string>& files, std::vector<std::string>& folders)
{
    std::string base = folder;
    if (base.empty() || base.back() != '/') base += '/';
    DIR* listing = ::opendir(base.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat status {};
        if (::lstat((base + name).c_str(), &status) != 0) continue;
        if (S_ISREG(status.st_mode)) files.push_back(base + name);
        if (S_ISDIR(status.st_mode)) folders.push_back(base + name);
    }
    ::closedir(listing);
}
