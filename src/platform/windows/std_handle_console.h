#pragma once

// Diagnostic lines written to the standard output and standard error handles (GetStdHandle, WriteFile).

#include "platform/console.h"

#include <mutex>
#include <string_view>

namespace velmora {

// Each line goes out with its line break in one write, under a lock, so lines from different threads never
// mix. A program without a console (the Windows program is one) has no standard handles unless its starter
// gave it some, such as a redirection to a file; its lines are then dropped, since they have nowhere to go.
class StdHandleConsole final : public Console {
public:
    // The process's standard handles, looked up at every line.
    StdHandleConsole() = default;
    // Other handles in place of the standard ones (HANDLEs), for tests.
    StdHandleConsole(void* output, void* error) : m_output(output), m_error(error), m_fixed(true) {}

    void out_line(std::string_view line) override;
    void error_line(std::string_view line) override;

private:
    void write_line(void* handle, std::string_view line);

    std::mutex m_lock;
    void* m_output = nullptr;
    void* m_error = nullptr;
    bool m_fixed = false;
};

} // namespace velmora
