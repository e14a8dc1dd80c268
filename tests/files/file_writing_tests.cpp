// Saving over a file the user chose: the new contents go to a temporary file
// beside it, which is then renamed into place in one step. Whoever still holds
// the old file (a hard link, an open descriptor: a program reading it, a
// backup) sees the old contents whole, and the name leads to a new file.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/file_writing.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

std::string Utf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

struct TempDir {
    fs::path path;
    TempDir()
    {
        std::random_device random;
        path = fs::temp_directory_path() / ("quorvil-writing-" + std::to_string(random()));
        fs::create_directories(path);
    }
    ~TempDir()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

void WriteBytes(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

std::string ReadBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What identifies a file on its volume, whatever names lead to it.
std::uint64_t FileIdentity(const fs::path& file)
{
#ifdef _WIN32
    HANDLE handle = CreateFileW(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(handle, &information);
    CloseHandle(handle);
    return known ? (std::uint64_t(information.nFileIndexHigh) << 32) | information.nFileIndexLow : 0;
#else
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 ? std::uint64_t(status.st_ino) : 0;
#endif
}

}  // namespace

TEST(ReplacingAFile, WhoeverHoldsTheOldFileSeesItWholeAndTheNameLeadsToANewFile)
{
    TempDir dir;
    const fs::path target = dir.path / "SHA256SUMS";
    const fs::path link = dir.path / "a link to the old list";
    // Large enough that a save written in place would be seen half done.
    std::string before;
    for (int line = 0; before.size() < (1u << 20); ++line) {
        before += std::string(64, char('a' + line % 6)) + "  old-" + std::to_string(line) + ".bin\n";
    }
    const std::string after = std::string(64, '0') + "  new.bin\n";
    WriteBytes(target, before);
    fs::create_hard_link(target, link);
    const std::uint64_t oldIdentity = FileIdentity(target);
    ASSERT_NE(oldIdentity, 0u);
#ifndef _WIN32
    // A reader that opened the old file before the save.
    const int reader = ::open(target.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
#endif

    std::string reason;
    ASSERT_TRUE(ReplaceFileContents(Utf8(target), after, reason)) << reason;

    EXPECT_EQ(ReadBytes(target), after);
    EXPECT_NE(FileIdentity(target), oldIdentity) << "the old file was written over in place";
    EXPECT_EQ(FileIdentity(link), oldIdentity);
    EXPECT_TRUE(ReadBytes(link) == before) << "the old file changed under its hard link";
#ifndef _WIN32
    std::string seen(before.size() + 1, '\0');
    std::size_t got = 0;
    for (ssize_t n; (n = ::pread(reader, seen.data() + got, seen.size() - got, off_t(got))) > 0;) got += std::size_t(n);
    ::close(reader);
    seen.resize(got);
    EXPECT_TRUE(seen == before) << "the old file changed under a reader's open descriptor";
#endif
    // Nothing else is left in the folder: no temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2);
}

// The temporary file beside the target has a short name of its own: a name
// near the file system's limit (255) is saved beside itself too.
TEST(ReplacingAFile, ANameAtTheFileSystemsLimitIsSaved)
{
    TempDir dir;
    const fs::path target = dir.path / (std::string(250, 'n') + ".sum");
    WriteBytes(target, "old\n");
    std::string reason;
    ASSERT_TRUE(ReplaceFileContents(Utf8(target), "new\n", reason)) << reason;
    EXPECT_EQ(ReadBytes(target), "new\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

#ifndef _WIN32
// A file replaced keeps its permissions (a list kept private stays private),
// and its owner and group where the user may set them; a new file gets the
// permissions the umask gives.
TEST(ReplacingAFile, KeepsTheReplacedFilesModeAndOwnerAndANewFileFollowsTheUmask)
{
    TempDir dir;
    for (const mode_t before : {mode_t(0600), mode_t(0640), mode_t(0755)}) {
        SCOPED_TRACE(before);
        const fs::path target = dir.path / ("list-" + std::to_string(before));
        WriteBytes(target, "old\n");
        ASSERT_EQ(::chmod(target.c_str(), before), 0);
        std::string reason;
        ASSERT_TRUE(ReplaceFileContents(Utf8(target), "new\n", reason)) << reason;
        struct stat status {};
        ASSERT_EQ(::stat(target.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, before);
        EXPECT_EQ(ReadBytes(target), "new\n");
    }

    const mode_t mask = ::umask(027);
    std::string reason;
    const fs::path fresh = dir.path / "fresh";
    const bool saved = ReplaceFileContents(Utf8(fresh), "new\n", reason);
    ::umask(mask);
    ASSERT_TRUE(saved) << reason;
    struct stat status {};
    ASSERT_EQ(::stat(fresh.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, mode_t(0640));

    if (::geteuid() == 0) {
        // Root may give the file to anyone: the owner and group stay.
        const fs::path owned = dir.path / "owned";
        WriteBytes(owned, "old\n");
        ASSERT_EQ(::chown(owned.c_str(), 65534, 65534), 0);
        ASSERT_TRUE(ReplaceFileContents(Utf8(owned), "new\n", reason)) << reason;
        ASSERT_EQ(::stat(owned.c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, uid_t(65534));
        EXPECT_EQ(status.st_gid, gid_t(65534));
    }
}
#endif
