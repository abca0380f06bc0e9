/*
 * Checks atomic writing, whole-file reading, quiet removal and the clean-up of leftover temporary
 * files against a real folder. Each test gets a fresh folder from the fixture, prepares it with
 * plain writes that bypass the code under test, and then compares both file contents and the names
 * left in the folder.
 */
#include "core/atomic_file.h"
#include "core/atomic_file_test_support.h"
#include "fakes/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// What every system's atomic writes guarantee. The systems' own error texts and file attributes are tested in
// posix/ and windows/.

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

using testing::names_in;
using testing::write_plain;

class AtomicFileTest : public testing::AtomicFileFixture {};

// The explicit length 7 is needed because the text holds a NUL byte; built from the literal alone,
// the string would end after "a".
TEST_F(AtomicFileTest, CreatesAndReplacesWithExactlyTheNewBytes) {
    // No line-ending translation: the bytes on disk are the text as given.
    std::string binary("a\0b\r\n\xff\n", 7);
    ASSERT_TRUE(write_file_atomically(m_target, binary));
    EXPECT_EQ(read_whole_file(m_target), binary);

    // A shorter text leaves nothing of the longer one.
    write_plain(m_target, std::string(10000, 'x'));
    ASSERT_TRUE(write_file_atomically(m_target, "{}"));
    EXPECT_EQ(read_whole_file(m_target), "{}");

    ASSERT_TRUE(write_file_atomically(m_target, ""));
    EXPECT_EQ(read_whole_file(m_target), "");
    // Three writes have gone through by now, so a single remaining name shows that none left its
    // temporary file behind.
    EXPECT_EQ(names_in(m_dir.path()), std::vector<std::string>{"settings.json"});
}

TEST_F(AtomicFileTest, WritesLargeTextsWhole) {
    // 3,145,745 bytes, deliberately not a round size. The 26-letter pattern does not line up with
    // power-of-two blocks, so a lost, repeated or shifted block would show in the comparison.
    std::string large(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(write_file_atomically(m_target, large));
    EXPECT_EQ(read_whole_file(m_target), large);
}

TEST_F(AtomicFileTest, MissingFolderFailsBeforeTheTemporaryFileExists) {
    Status written = write_file_atomically(m_dir.path() / "missing" / "settings.json", "{}");
    ASSERT_FALSE(written);
    EXPECT_FALSE(written.error().empty());
    // The empty listing also shows that the missing folder was not created on the way.
    EXPECT_TRUE(names_in(m_dir.path()).empty());
}

TEST_F(AtomicFileTest, FailedReplaceRemovesTheTemporaryFile) {
    // A folder with a file in it stands where the target should be, so the temporary file can be
    // written beside it but cannot replace it.
    fs::create_directory(m_target);
    write_plain(m_target / "inside", "kept");

    Status written = write_file_atomically(m_target, "{}");
    ASSERT_FALSE(written);
    EXPECT_FALSE(written.error().empty());
    EXPECT_EQ(names_in(m_dir.path()), std::vector<std::string>{"settings.json"});
    EXPECT_EQ(read_whole_file(m_target / "inside"), "kept");
}

// Nothing is distinct from empty: an existing file of zero bytes reads as "", as the first test
// shows.
TEST_F(AtomicFileTest, ReadGivesNothingForMissingFilesAndFolders) {
    EXPECT_EQ(read_whole_file(m_target), std::nullopt);
    EXPECT_EQ(read_whole_file(m_dir.path()), std::nullopt);
}

TEST_F(AtomicFileTest, RemoveQuietlyRemovesAndIgnoresAbsence) {
    write_plain(m_target, "x");
    remove_file_quietly(m_target);
    EXPECT_FALSE(fs::exists(m_target));
    // The file is already gone here, and below even its parent folder is missing; neither call may
    // throw.
    remove_file_quietly(m_target);
    remove_file_quietly(m_dir.path() / "missing" / "file");
}

TEST_F(AtomicFileTest, LeftoverTemporaryFilesOfTheGivenNamesGoAndNothingElse) {
    const fs::path folder = m_dir.path();
    for (const char* name : {"settings.json", ".settings.json.tmp-a1B2c3", ".tasks.json.tmp-1234-7",
                             ".settings.json.tmp-", ".other.json.tmp-a1B2c3", "settings.json.tmp-a1B2c3"})
        write_plain(folder / name, "x");
    fs::create_directory(folder / ".tasks.json.tmp-folder");
    remove_leftover_temporary_files(folder, {"settings.json", "tasks.json"});
    // Two of the seven entries go: ".settings.json.tmp-a1B2c3" and ".tasks.json.tmp-1234-7". The
    // others stay because the suffix is empty, the base name was not given, the leading dot is
    // missing, the entry is a folder, or it is the real file.
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{".other.json.tmp-a1B2c3", ".settings.json.tmp-",
                                                          ".tasks.json.tmp-folder", "settings.json",
                                                          "settings.json.tmp-a1B2c3"}));
    remove_leftover_temporary_files(folder / "missing", {"settings.json"});
}

} // namespace
} // namespace velmora
