// POSIX file calls (mkostemp, write, fsync, rename) behind the atomic file writes.
#include "core/atomic_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace velmora {

namespace {

Error os_error(int code) {
    return make_error(std::generic_category().message(code));
}

// Writes everything, resuming after partial writes and interrupted calls. Returns 0 or the errno value.
int write_all(int fd, std::string_view contents) {
    const char* next = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        ssize_t written = ::write(fd, next, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    return 0;
}

// Closes the temporary file on every path out of write_file_atomically and removes it unless the rename
// has already given it the target's name.
class TemporaryFile {
public:
    TemporaryFile(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_renamed)
            ::unlink(m_path.c_str());
    }

    int fd() const { return m_fd; }
    const std::string& path() const { return m_path; }

    // Returns 0 or the errno value of close; the descriptor is gone either way.
    int close() {
        int result = ::close(m_fd);
        m_fd = -1;
        return result == 0 ? 0 : errno;
    }

    void mark_renamed() { m_renamed = true; }

private:
    int m_fd;
    std::string m_path;
    bool m_renamed = false;
};

} // namespace

Status write_file_atomically(const std::filesystem::path& path, std::string_view contents) {
    std::filesystem::path folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    // The temporary file lives next to the target so that the final rename never crosses file systems.
    std::string temporary_name = ".";
    temporary_name += path.filename().string();
    temporary_name += ".tmp-XXXXXX";
    std::string pattern = (folder / temporary_name).string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return os_error(errno);
    TemporaryFile temporary(fd, std::move(pattern));

    // A replaced file keeps its permissions; a new one gets mkstemp's owner-only mode.
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(temporary.fd(), existing.st_mode & 07777);

    if (int error = write_all(temporary.fd(), contents); error != 0)
        return os_error(error);
    if (::fsync(temporary.fd()) != 0)
        return os_error(errno);
    if (int error = temporary.close(); error != 0)
        return os_error(error);
    if (::rename(temporary.path().c_str(), path.c_str()) != 0)
        return os_error(errno);
    temporary.mark_renamed();
    return Status::success();
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path, std::uintmax_t limit) {
    // Non-blocking, so that opening a FIFO returns at once instead of waiting for a writer; only a regular
    // file is read, and only up to one byte past the limit, so a device that never ends costs nothing.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uintmax_t>(info.st_size) > limit) {
        ::close(fd);
        return std::nullopt;
    }
    std::string contents;
    char buffer[8192];
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        if (count == 0)
            break;
        contents.append(buffer, static_cast<std::size_t>(count));
        // A file that grew past the limit while it was read counts as too large as well.
        if (contents.size() > limit) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return contents;
}

Status create_private_folders(const std::filesystem::path& folder) {
    // From the outermost missing folder inwards, so that none of them is ever open to others, even briefly.
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path at = folder; !at.empty(); at = at.parent_path()) {
        struct stat info {};
        if (::stat(at.c_str(), &info) == 0)
            break;
        missing.push_back(at);
        if (at == at.parent_path())
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0) {
            if (errno == EEXIST)
                continue; // made meanwhile by someone else: theirs, as it is
            return os_error(errno);
        }
        // mkdir's mode passes through the umask, which may take the owner's own rights away.
        ::chmod(it->c_str(), 0700);
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return os_error(errno);
    if (!S_ISDIR(info.st_mode))
        return os_error(ENOTDIR);
    return Status::success();
}

} // namespace velmora
