// Diagnostic lines written straight to the standard output and standard error descriptors.

#include "platform/linux/stdio_console.h"

#include <cerrno>
#include <cstddef>
#include <string>
#include <unistd.h>

namespace velmora {

void StdioConsole::out_line(std::string_view line) {
    write_line(m_output_fd, line);
}

void StdioConsole::error_line(std::string_view line) {
    write_line(m_error_fd, line);
}

void StdioConsole::write_line(int fd, std::string_view line) {
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line);
    text += '\n';

    std::lock_guard guard(m_lock);
    // One write carries the whole line; the loop only resumes a write cut short by a signal or a full pipe.
    // Failures are dropped: a diagnostic that cannot be written has nowhere else to go.
    const char* next = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t written = ::write(fd, next, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        next += written;
        left -= static_cast<std::size_t>(written);
    }
}

} // namespace velmora
