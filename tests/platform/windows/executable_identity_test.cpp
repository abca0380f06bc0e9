// What velmora.exe says of itself, read back from the built file: its version information, its icon's sizes
// and its manifest.

#include "built_program.h"

#include <array>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace velmora::testing {
namespace {

using ::testing::HasSubstr;

// One string of the version information's U.S. English, Unicode table.
std::wstring version_string(const std::vector<char>& info, const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    // The block name is the language 0409 followed by the code page 04B0, both in hexadecimal. A
    // file whose strings sit under another language or code page yields an empty string here.
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0)
        return {};
    // For a string value the length counts characters including the terminating null: "1.0.0" is
    // reported as 6, and 5 are copied. The check for zero above keeps the unsigned subtraction
    // from wrapping. The value points into the caller's buffer, so a copy is returned.
    return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

class ExecutableIdentity : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(program)) << program.string() << " is missing";
    }
    const std::filesystem::path program = program_path();
};

TEST_F(ExecutableIdentity, CarriesItsVersionInformation) {
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, info.data()));
    EXPECT_EQ(version_string(info, L"ProductName"), L"Velmora");
    EXPECT_EQ(version_string(info, L"ProductVersion"), L"1.0.0");
    EXPECT_EQ(version_string(info, L"FileVersion"), L"1.0.0");
    EXPECT_EQ(version_string(info, L"OriginalFilename"), L"velmora.exe");
    EXPECT_THAT(version_string(info, L"FileDescription"), HasSubstr(L"Velmora"));

    // The root block is a binary structure, separate from the strings above, so the two can
    // disagree and both are checked. The pointer leads into info and is good only as long as that
    // buffer.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // The major number is in the high word and the minor in the low one, so 1.0 is 0x00010000.
    EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(0, 1)) << "1.0";
    EXPECT_EQ(fixed->dwProductVersionLS, 0u) << ".0.0";
}

TEST_F(ExecutableIdentity, CarriesItsIconInTheSizesWindowsShowsAndItsManifest) {
    // Mapped as data, the program's code doesn't run and its imports aren't resolved; only its
    // resources can be read.
    HMODULE module =
        LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);

    // The icon group: an icon directory of the images the file holds, each with its width (0 for 256).
#pragma pack(push, 2)
    struct GroupEntry {
        // With two-byte packing an entry takes 4 + 4 + 4 + 2 = 14 bytes, as in the resource.
        // Default alignment would pad it to 16, and each entry after the first would be read from
        // the wrong place.
        BYTE width, height, colours, reserved;
        WORD planes, bits;
        DWORD bytes;
        WORD id;
    };
    struct Group {
        WORD reserved, type, count;
        // Stands for as many entries as count says; they follow one another in the resource.
        GroupEntry entries[1];
    };
#pragma pack(pop)
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)); // RT_GROUP_ICON
    ASSERT_NE(found, nullptr) << "no icon";
    const auto* group = static_cast<const Group*>(LockResource(LoadResource(module, found)));
    std::vector<int> sizes;
    for (WORD i = 0; i < group->count; ++i)
        sizes.push_back(group->entries[i].width == 0 ? 256 : group->entries[i].width);
    // Vectors compare in order, so the images must also be stored from smallest to largest.
    EXPECT_EQ(sizes, (std::vector<int>{16, 20, 24, 32, 40, 48, 64, 256}));

    HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)); // RT_MANIFEST
    ASSERT_NE(manifest, nullptr) << "no manifest";
    // A resource has no terminating null to rely on, so its length comes from SizeofResource. The
    // text is a copy, while the locked pointers belong to the module and end with FreeLibrary.
    const std::string text(static_cast<const char*>(LockResource(LoadResource(module, manifest))),
                           SizeofResource(module, manifest));
    for (const char* part : {"PerMonitorV2", "level=\"asInvoker\"", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
                             "Microsoft.Windows.Common-Controls", "version=\"6.0.0.0\""})
        EXPECT_THAT(text, HasSubstr(part));
    FreeLibrary(module);
}

} // namespace
} // namespace velmora::testing
