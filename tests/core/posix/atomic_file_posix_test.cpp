#include "core/atomic_file.h"
#include "core/atomic_file_test_support.h"
#include "fakes/temp_dir.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <vector>

// The POSIX side of atomic writes: file modes survive a replacement, and failures carry errno's text.

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

using testing::names_in;
using testing::write_plain;

class PosixAtomicFileTest : public testing::AtomicFileFixture {};

TEST_F(PosixAtomicFileTest, ReplacedFileKeepsItsPermissions) {
    write_plain(m_target, std::string(10000, 'x'));
    fs::permissions(m_target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(write_file_atomically(m_target, "{}"));
    EXPECT_EQ(read_whole_file(m_target), "{}");
    EXPECT_EQ(fs::status(m_target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(PosixAtomicFileTest, FailsWithTheOperatingSystemTextBeforeTheTemporaryFileExists) {
    write_plain(m_dir.path() / "plain", "x");
    struct Case {
        fs::path target;
        std::string error;
    };
    const Case cases[] = {
        {m_dir.path() / "missing" / "settings.json", "No such file or directory"},
        {m_dir.path() / "plain" / "settings.json", "Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.string());
        Status written = write_file_atomically(c.target, "{}");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), c.error);
    }
    EXPECT_EQ(names_in(m_dir.path()), std::vector<std::string>{"plain"});
}

TEST_F(PosixAtomicFileTest, FailedRenameGivesTheOperatingSystemText) {
    fs::create_directory(m_target);
    Status written = write_file_atomically(m_target, "{}");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Is a directory");
}

// A file size limit makes the write itself fail after the temporary file exists, even for root, for whom
// folder permissions mean nothing.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        m_old_handler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old_limit);
        rlimit limit = m_old_limit;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old_limit);
        std::signal(SIGXFSZ, m_old_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old_limit{};
    void (*m_old_handler)(int) = nullptr;
};

TEST_F(PosixAtomicFileTest, FailedWriteLeavesTheOldFileIntactAndNoTemporaryFile) {
    write_plain(m_target, "old contents");
    Status written = [&] {
        FileSizeLimit limit(1024);
        return write_file_atomically(m_target, std::string(4096, 'n'));
    }();
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "File too large");
    EXPECT_EQ(read_whole_file(m_target), "old contents");
    EXPECT_EQ(names_in(m_dir.path()), std::vector<std::string>{"settings.json"});
}

} // namespace
} // namespace velmora
