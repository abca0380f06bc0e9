#pragma once

// Child processes through CreateProcessW, anonymous pipes and WaitForSingleObject.

#include "platform/process_runner.h"

namespace velmora {

// Keeps no state: run and start_detached may be called from any number of threads at once. A child is
// started by its bare name, so Windows looks for it first in the folder of this program, then in the current
// folder, the system folders and the folders of PATH. Its command line is built by the standard quoting,
// so the child reads back exactly the arguments given. A child inherits its three standard handles and no
// other handle of this process, so a child started on another thread at the same moment never holds a pipe
// of this run open.
class Win32ProcessRunner final : public ProcessRunner {
public:
    // Waits for the child. Standard input reads from NUL; both outputs are read as they come, standard error
    // on a thread of its own, so a child that writes a lot to both never blocks. The child gets no console
    // window of its own (CREATE_NO_WINDOW). A program that cannot be started gives the system's message for
    // the error, without its closing line break.
    Result<ProcessOutput> run(const std::string& program, const std::vector<std::string>& arguments) override;

    // Starts the child without creation flags and returns at once, with every handle of it closed. The child
    // reads an empty standard input and writes to this program's own standard output and standard error; a
    // stream this program does not have (a program without a console) goes to NUL.
    Status start_detached(const std::string& program, const std::vector<std::string>& arguments) override;
};

} // namespace velmora
