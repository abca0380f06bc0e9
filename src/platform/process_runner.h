#pragma once

// Child processes: started by bare program name (found through the search path), each argument passed
// separately, standard input empty, both output streams captured, decoded as UTF-8 with invalid sequences
// replaced by U+FFFD.

#include "core/result.h"

#include <string>
#include <vector>

namespace velmora {

struct ProcessOutput {
    int exit_code = 0;
    std::string standard_output;
    std::string standard_error;
};

// Both operations may be called from several threads at once.
class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    // Runs the program and waits for it to end. The error is the operating system's text when the program
    // cannot be started.
    virtual Result<ProcessOutput> run(const std::string& program, const std::vector<std::string>& arguments) = 0;
    // Starts the program with the program's own standard streams and does not wait for it; every handle is
    // released at once. The error is the operating system's text when it cannot be started.
    virtual Status start_detached(const std::string& program, const std::vector<std::string>& arguments) = 0;
};

} // namespace velmora
