#include "core/atomic_file.h"
#include "core/atomic_file_test_support.h"
#include "fakes/temp_dir.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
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

// A new file (settings, tasks, a task's unit) is readable and writable by its owner alone, even under a umask
// that would let everyone write.
TEST_F(PosixAtomicFileTest, NewFileIsTheOwnersOnlyUnderAnyUmask) {
    const mode_t old_umask = ::umask(0);
    const Status written = write_file_atomically(m_target, "{}");
    ::umask(old_umask);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(fs::status(m_target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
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

// What is not a regular file of a sane size is never read: a FIFO would block the reader until someone
// writes, and a device such as /dev/zero never ends.
TEST_F(PosixAtomicFileTest, ReadsOnlyRegularFilesUpToTheLimit) {
    const fs::path fifo = m_dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zero = m_dir.path() / "zero";
    fs::create_symlink("/dev/zero", zero);
    const fs::path to_fifo = m_dir.path() / "to-fifo";
    fs::create_symlink(fifo, to_fifo);
    const fs::path to_file = m_dir.path() / "to-file";
    write_plain(m_target, "0123456789");
    fs::create_symlink(m_target, to_file);

    struct Case {
        fs::path path;
        std::uintmax_t limit;
        std::optional<std::string> read;
    };
    const Case cases[] = {
        {fifo, k_max_read_size, std::nullopt}, {to_fifo, k_max_read_size, std::nullopt},
        {zero, k_max_read_size, std::nullopt}, {m_dir.path(), k_max_read_size, std::nullopt},
        {m_target, 9, std::nullopt},           {m_target, 10, "0123456789"},
        {to_file, 10, "0123456789"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string() + " limit " + std::to_string(c.limit));
        EXPECT_EQ(read_whole_file(c.path, c.limit), c.read);
    }
}

// Another local user must never be able to drop a file into the program's folders (a unit among the timers
// would run as this user), whatever the umask.
TEST_F(PosixAtomicFileTest, CreatesFoldersForTheOwnerOnlyUnderAnyUmask) {
    const fs::path existing = m_dir.path() / "existing";
    fs::create_directory(existing);
    fs::permissions(existing, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    const mode_t old_umask = ::umask(0);
    const Status created = create_private_folders(existing / "a" / "b" / "c");
    ::umask(old_umask);
    ASSERT_TRUE(created) << created.error();
    for (const fs::path& folder : {existing / "a", existing / "a" / "b", existing / "a" / "b" / "c"}) {
        SCOPED_TRACE(folder.string());
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    }
    EXPECT_EQ(fs::status(existing).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_TRUE(create_private_folders(existing / "a"));

    write_plain(m_target, "x");
    const Status under_a_file = create_private_folders(m_target / "inside");
    ASSERT_FALSE(under_a_file);
    EXPECT_EQ(under_a_file.error(), "Not a directory");
}

} // namespace
} // namespace velmora
