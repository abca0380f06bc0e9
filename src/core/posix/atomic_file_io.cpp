// POSIX file calls (mkostemp, write, fsync, rename) behind the atomic file writes.
#include "core/atomic_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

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

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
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
    }
    ::close(fd);
    return contents;
}

} // namespace velmora
