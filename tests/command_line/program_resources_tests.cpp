// The Windows program's resources, read from quorvil.exe as Explorer reads
// them: its icon at the sizes it carries, and its version.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The test runs in the program's folder.
const wchar_t* const Program = L"quorvil.exe";

// For each size, the image that fits best is picked from the directory of group icon 1. It is
// decoded and its colour bitmap must measure exactly size by size.
TEST(ProgramResources, CarriesItsIconAtEverySize)
{
    // Loading the program as a data file and image resource reads its resources without running
    // any of its code.
    HMODULE module = LoadLibraryExW(Program, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr) << GetLastError();
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
        ASSERT_NE(group, nullptr);
        void* directory = LockResource(LoadResource(module, group));
        ASSERT_NE(directory, nullptr);
        // Gives the RT_ICON id of the entry nearest the requested size, or 0 when the directory
        // yields none.
        const int id = LookupIconIdFromDirectoryEx(static_cast<BYTE*>(directory), TRUE, size, size, LR_DEFAULTCOLOR);
        ASSERT_NE(id, 0);
        HRSRC image = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3));  // RT_ICON
        ASSERT_NE(image, nullptr);
        const DWORD bytes = SizeofResource(module, image);
        HICON icon = CreateIconFromResourceEx(static_cast<BYTE*>(LockResource(LoadResource(module, image))), bytes,
                                              TRUE, 0x00030000, size, size, LR_DEFAULTCOLOR);
        ASSERT_NE(icon, nullptr);
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bitmap{};
        // The icon's measured size comes from its colour bitmap. GetIconInfo hands both bitmaps to
        // the caller, so they are deleted along with the icon.
        GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
        EXPECT_EQ(bitmap.bmWidth, size);
        EXPECT_EQ(bitmap.bmHeight, size);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
    FreeLibrary(module);
}

// Reads one named string from the version block's fixed string-table path. It answers "(none)"
// when the value is absent, so the failed comparison shows that, not an empty string. One
// character is dropped from the returned length, which is taken to count the terminating zero:
// "1.0" comes back as length 4 and yields three characters.
std::wstring VersionValue(const std::vector<char>& data, const wchar_t* name)
{
    wchar_t* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(data.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || value == nullptr) {
        return L"(none)";
    }
    return std::wstring(value, length > 0 ? length - 1 : 0);
}

TEST(ProgramResources, CarriesItsVersion)
{
    DWORD ignored = 0;
    // The size is 0 when the file has no version resource, and the assertion stops there before
    // allocating.
    const DWORD size = GetFileVersionInfoSizeW(Program, &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(Program, 0, size, data.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // Querying the root "\\" yields the fixed record that carries the numeric versions and the
    // file type.
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);  // 1.0
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));
    EXPECT_EQ(VersionValue(data, L"ProductName"), L"Quorvil");
    EXPECT_EQ(VersionValue(data, L"ProductVersion"), L"1.0");
    EXPECT_EQ(VersionValue(data, L"OriginalFilename"), L"quorvil.exe");
}

}  // namespace
