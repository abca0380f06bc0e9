#pragma once

// The program's diagnostics: single lines on standard output and standard error.

#include <string_view>

namespace velmora {

class Console {
public:
    virtual ~Console() = default;
    virtual void out_line(std::string_view line) = 0;
    virtual void error_line(std::string_view line) = 0;
};

} // namespace velmora
