#include "core/atomic_file.h"
#include "core/atomic_file_test_support.h"
#include "fakes/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <system_error>
#include <vector>
#include <windows.h>

// The Win32 side of atomic writes: UTF-16 paths, the system's error texts, and a target that another
// program holds open.

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

using testing::write_plain;
std::vector<std::wstring> names_in(const fs::path& folder) {
    std::vector<std::wstring> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().wstring());
    std::sort(names.begin(), names.end());
    return names;
}

// The system's sentence for an error code, as the C++ library reads it (without its full stop): an oracle
// independent of the code under test, so the expectation holds on Windows and under Wine, whose wording
// differs.
std::string system_sentence(DWORD code) {
    return std::system_category().message(static_cast<int>(code)) + ".";
}

class WindowsAtomicFileTest : public testing::AtomicFileFixture {};

TEST_F(WindowsAtomicFileTest, NonAsciiFoldersAndNamesAreUsedAsUtf16) {
    const fs::path folder = m_dir.path() / L"\u0625\u0639\u062f\u0627\u062f\u0627\u062a \u00e9t\u00e9";
    fs::create_directory(folder);
    const fs::path target = folder / L"\u0645\u0647\u0627\u0645.json";
    ASSERT_TRUE(write_file_atomically(target, "[]"));
    ASSERT_TRUE(write_file_atomically(target, "[1]"));
    EXPECT_EQ(read_whole_file(target), "[1]");
    EXPECT_EQ(names_in(folder), std::vector<std::wstring>{L"\u0645\u0647\u0627\u0645.json"});
}

TEST_F(WindowsAtomicFileTest, RelativeTargetIsWrittenInTheCurrentDirectory) {
    const fs::path previous = fs::current_path();
    fs::current_path(m_dir.path());
    Status written = write_file_atomically("tasks.json", "[]");
    fs::current_path(previous);
    ASSERT_TRUE(written);
    EXPECT_EQ(read_whole_file(m_dir.path() / "tasks.json"), "[]");
    EXPECT_EQ(names_in(m_dir.path()), std::vector<std::wstring>{L"tasks.json"});
}

TEST_F(WindowsAtomicFileTest, MissingFolderFailsWithTheSystemText) {
    Status written = write_file_atomically(m_dir.path() / "missing" / "settings.json", "{}");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), system_sentence(ERROR_PATH_NOT_FOUND));
}

TEST_F(WindowsAtomicFileTest, TargetHeldOpenByAnotherProgramStaysIntactAndNoTemporaryFileRemains) {
    write_plain(m_target, "old contents");
    // Opened without FILE_SHARE_DELETE, as an editor or a virus scanner may hold it: nothing may replace it.
    HANDLE holder = CreateFileW(m_target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    Status written = write_file_atomically(m_target, "new contents");
    CloseHandle(holder);

    ASSERT_FALSE(written);
    EXPECT_FALSE(written.error().empty());
    EXPECT_EQ(read_whole_file(m_target), "old contents");
    EXPECT_EQ(names_in(m_dir.path()), std::vector<std::wstring>{L"settings.json"});
}

TEST_F(WindowsAtomicFileTest, ReadsAFileThatAnotherProgramHasOpenForWriting) {
    write_plain(m_target, "shared");
    HANDLE writer =
        CreateFileW(m_target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(read_whole_file(m_target), "shared");
    CloseHandle(writer);
}

} // namespace
} // namespace velmora
