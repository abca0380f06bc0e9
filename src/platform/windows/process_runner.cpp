// Child processes through CreateProcessW, anonymous pipes and WaitForSingleObject.

#include "platform/windows/process_runner.h"

#include "core/utf8.h"
#include "core/windows/system_error.h"
#include "core/windows_command_line.h"
#include "platform/windows/wide_text.h"

#include <array>
#include <climits>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>
#include <windows.h>

namespace velmora {

namespace {

class OwnedHandle {
public:
    OwnedHandle() = default;
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() { reset(); }

    HANDLE get() const { return m_handle; }

    void reset(HANDLE handle = nullptr) {
        if (m_handle)
            CloseHandle(m_handle);
        m_handle = handle;
    }

private:
    HANDLE m_handle = nullptr;
};

Error os_error(DWORD code) {
    return make_error(system_error_text(code));
}

// The three handles a child gets are created inheritable, since the handle list below accepts only such
// handles; the list then keeps every other inheritable handle of this program out of the child.
SECURITY_ATTRIBUTES inheritable_attributes() {
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.bInheritHandle = TRUE;
    return attributes;
}

// Returns ERROR_SUCCESS or the error code.
DWORD open_null_device(DWORD access, OwnedHandle& opened) {
    SECURITY_ATTRIBUTES attributes = inheritable_attributes();
    HANDLE handle = CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError();
    opened.reset(handle);
    return ERROR_SUCCESS;
}

// The write end goes to the child; the read end stays with this program and is never inherited.
struct Pipe {
    OwnedHandle read_end;
    OwnedHandle write_end;
};

// Returns ERROR_SUCCESS or the error code.
DWORD open_output_pipe(Pipe& created) {
    SECURITY_ATTRIBUTES attributes = inheritable_attributes();
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &attributes, 0))
        return GetLastError();
    created.read_end.reset(read_end);
    created.write_end.reset(write_end);
    if (!SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0))
        return GetLastError();
    return ERROR_SUCCESS;
}

// An inheritable copy of one of this program's standard handles (STD_OUTPUT_HANDLE or STD_ERROR_HANDLE), or
// the NUL device when the program has no such stream or it cannot be passed on. Returns ERROR_SUCCESS or the
// error code.
DWORD inheritable_standard_handle(DWORD which, OwnedHandle& copy) {
    HANDLE own = GetStdHandle(which);
    if (own != nullptr && own != INVALID_HANDLE_VALUE) {
        HANDLE duplicate = nullptr;
        if (DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &duplicate, 0, TRUE,
                            DUPLICATE_SAME_ACCESS)) {
            copy.reset(duplicate);
            return ERROR_SUCCESS;
        }
    }
    return open_null_device(GENERIC_WRITE, copy);
}

// Starts the program with `input`, `output` and `error` (three distinct inheritable handles) as its
// standard handles and with no other handle of this program. `process` receives the process handle.
// Returns ERROR_SUCCESS or the error code.
DWORD start_child(const std::string& program, const std::vector<std::string>& arguments, HANDLE input,
                  HANDLE output, HANDLE error, DWORD creation_flags, OwnedHandle& process) {
    const std::string line = build_windows_command_line(program, arguments);
    // Windows takes at most 32767 UTF-16 units; a longer line is refused by CreateProcessW below, and one
    // this long could not even be measured.
    if (line.size() > static_cast<std::size_t>(INT_MAX))
        return ERROR_INVALID_PARAMETER;
    std::wstring command_line = widen(line);

    SIZE_T list_size = 0;
    // Asks for the size only, and so reports ERROR_INSUFFICIENT_BUFFER.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::vector<std::byte> list_storage(list_size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &list_size))
        return GetLastError();

    // The list refers to this array until CreateProcessW has returned.
    std::array<HANDLE, 3> inherited{input, output, error};
    DWORD status = ERROR_SUCCESS;
    PROCESS_INFORMATION started{};
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                   sizeof inherited, nullptr, nullptr)) {
        status = GetLastError();
    } else {
        STARTUPINFOEXW startup{};
        startup.StartupInfo.cb = sizeof startup;
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = input;
        startup.StartupInfo.hStdOutput = output;
        startup.StartupInfo.hStdError = error;
        startup.lpAttributeList = list;
        // No application name: the first word of the command line is looked up by the system's search order.
        if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                            creation_flags | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                            &startup.StartupInfo, &started))
            status = GetLastError();
    }
    DeleteProcThreadAttributeList(list);
    if (status != ERROR_SUCCESS)
        return status;
    CloseHandle(started.hThread);
    process.reset(started.hProcess);
    return ERROR_SUCCESS;
}

// Reads until every write end of the pipe is closed. Returns ERROR_SUCCESS or the error code.
DWORD read_to_end(HANDLE pipe, std::string& sink) {
    std::array<char, 65536> buffer;
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &count, nullptr)) {
            const DWORD error = GetLastError();
            return error == ERROR_BROKEN_PIPE ? ERROR_SUCCESS : error;
        }
        // A successful read of 0 bytes is a writer's empty write, not the end.
        sink.append(buffer.data(), count);
    }
}

} // namespace

Result<ProcessOutput> Win32ProcessRunner::run(const std::string& program,
                                              const std::vector<std::string>& arguments) {
    OwnedHandle input;
    Pipe output_pipe;
    Pipe error_pipe;
    if (DWORD status = open_null_device(GENERIC_READ, input); status != ERROR_SUCCESS)
        return os_error(status);
    if (DWORD status = open_output_pipe(output_pipe); status != ERROR_SUCCESS)
        return os_error(status);
    if (DWORD status = open_output_pipe(error_pipe); status != ERROR_SUCCESS)
        return os_error(status);

    // Standard error is drained on a thread of its own while this thread drains standard output, so a child
    // that fills one pipe while this side waits on the other never blocks. The thread starts before the
    // child, so nothing is left to undo should it fail to start.
    std::string error_text;
    DWORD error_read_status = ERROR_SUCCESS;
    std::thread error_reader;
    try {
        error_reader = std::thread([&error_text, &error_read_status, pipe = error_pipe.read_end.get()] {
            error_read_status = read_to_end(pipe, error_text);
        });
    } catch (const std::system_error& failure) {
        return make_error(failure.what());
    }

    // No creation flags: a console tool gets its console window, as the documented behaviour has it.
    OwnedHandle process;
    const DWORD start_status = start_child(program, arguments, input.get(), output_pipe.write_end.get(),
                                           error_pipe.write_end.get(), 0, process);
    // Only the child holds the write ends now (nobody, if it did not start), so each read ends when the child
    // and anything it passed them to have closed them.
    input.reset();
    output_pipe.write_end.reset();
    error_pipe.write_end.reset();

    std::string output_text;
    const DWORD output_read_status =
        start_status == ERROR_SUCCESS ? read_to_end(output_pipe.read_end.get(), output_text) : ERROR_SUCCESS;
    // Closed before the wait: should reading have failed, a child still writing gets an error instead of
    // blocking, and the wait below ends.
    output_pipe.read_end.reset();
    error_reader.join();
    error_pipe.read_end.reset();

    if (start_status != ERROR_SUCCESS)
        return os_error(start_status);
    if (WaitForSingleObject(process.get(), INFINITE) == WAIT_FAILED)
        return os_error(GetLastError());
    DWORD exit_code = 0;
    if (!GetExitCodeProcess(process.get(), &exit_code))
        return os_error(GetLastError());
    if (output_read_status != ERROR_SUCCESS)
        return os_error(output_read_status);
    if (error_read_status != ERROR_SUCCESS)
        return os_error(error_read_status);

    ProcessOutput result;
    // Codes above INT_MAX (an NTSTATUS such as 0xC0000005) become negative, and so stay non-zero.
    result.exit_code = static_cast<int>(exit_code);
    result.standard_output = repair_utf8(output_text);
    result.standard_error = repair_utf8(error_text);
    return result;
}

Status Win32ProcessRunner::start_detached(const std::string& program,
                                          const std::vector<std::string>& arguments) {
    OwnedHandle input;
    OwnedHandle output;
    OwnedHandle error;
    if (DWORD status = open_null_device(GENERIC_READ, input); status != ERROR_SUCCESS)
        return os_error(status);
    if (DWORD status = inheritable_standard_handle(STD_OUTPUT_HANDLE, output); status != ERROR_SUCCESS)
        return os_error(status);
    if (DWORD status = inheritable_standard_handle(STD_ERROR_HANDLE, error); status != ERROR_SUCCESS)
        return os_error(status);

    // The process handle closes with `process` on return; nothing waits for the child.
    OwnedHandle process;
    if (DWORD status = start_child(program, arguments, input.get(), output.get(), error.get(), 0, process);
        status != ERROR_SUCCESS)
        return os_error(status);
    return Status::success();
}

} // namespace velmora
