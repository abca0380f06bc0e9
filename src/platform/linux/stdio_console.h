#pragma once

// Diagnostic lines written straight to the standard output and standard error descriptors.

#include "platform/console.h"

#include <mutex>
#include <string_view>

namespace velmora {

// Each line goes out with its line break in one write, unbuffered, under a lock, so lines from different
// threads never mix and nothing waits in a buffer when the program ends abruptly.
class StdioConsole final : public Console {
public:
    StdioConsole() = default;
    // Other descriptors in place of 1 and 2, for tests.
    StdioConsole(int output_fd, int error_fd) : m_output_fd(output_fd), m_error_fd(error_fd) {}

    void out_line(std::string_view line) override;
    void error_line(std::string_view line) override;

private:
    void write_line(int fd, std::string_view line);

    std::mutex m_lock;
    int m_output_fd = 1;
    int m_error_fd = 2;
};

} // namespace velmora
