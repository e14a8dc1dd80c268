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
    // The temporary name is short whatever the target's: a name near the
    // file system's limit must still be saved beside itself.
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    // Created as any new file is: the umask gives its permissions.
    std::string temporary;
    int descriptor = -1;
    for (unsigned attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
        temporary = folder + ".quorvil-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0 && errno != EEXIST) break;
    }
    if (descriptor < 0) {
        reason = std::string("cannot create a file in that folder: ") + std::strerror(errno);
        return false;
    }
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        // A file replaced keeps its owner and group where this user may set
        // them (a group of the user's own, say), then its mode, which a
        // change of owner may have narrowed.
        if (::fchown(descriptor, old.st_uid, old.st_gid) != 0) {
            [[maybe_unused]] const int ignored = ::fchown(descriptor, uid_t(-1), old.st_gid);
        }
        ::fchmod(descriptor, old.st_mode & 07777);
    }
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
