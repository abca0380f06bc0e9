// A named pipe by which a later launch hands its options to the running program of the same user and reads
// its answer.

#include "platform/windows/launch_channel.h"

#include "core/windows/system_error.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <exception>
#include <memory>
#include <utility>
#include <vector>
#include <windows.h>

// ConvertSidToStringSidW. sddl.h needs the types of windows.h, so it comes after it.
#include <sddl.h>

namespace velmora {

namespace {

Error failure(std::string what, DWORD code) {
    return make_error(std::move(what) + ": " + system_error_text(code));
}

struct HandleCloser {
    void operator()(HANDLE handle) const {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The user account of a process's token, or nothing when it cannot be read.
std::vector<BYTE> token_user(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return {};
    Handle owned(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size))
        return {};
    return user;
}

PSID user_sid(std::vector<BYTE>& user) {
    return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

// Access for this user's account alone: an access list with the one entry, and no other account may even
// open the pipe.
struct OwnerOnly {
    std::vector<BYTE> user;
    std::vector<BYTE> acl;
    SECURITY_DESCRIPTOR descriptor{};
    SECURITY_ATTRIBUTES attributes{};
};

Result<std::unique_ptr<OwnerOnly>> owner_only_access() {
    auto access = std::make_unique<OwnerOnly>();
    access->user = token_user(GetCurrentProcess());
    if (access->user.empty())
        return failure("the user's account cannot be read", GetLastError());
    const PSID sid = user_sid(access->user);
    access->acl.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
    auto* acl = reinterpret_cast<ACL*>(access->acl.data());
    if (!InitializeAcl(acl, static_cast<DWORD>(access->acl.size()), ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) ||
        !InitializeSecurityDescriptor(&access->descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&access->descriptor, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorOwner(&access->descriptor, sid, FALSE))
        return failure("the channel's access list cannot be made", GetLastError());
    access->attributes.nLength = sizeof access->attributes;
    access->attributes.lpSecurityDescriptor = &access->descriptor;
    access->attributes.bInheritHandle = FALSE;
    return access;
}

// Waits for an overlapped call on `pipe` to finish, at most `patience`, or until `stop` is set; a call that
// does not finish is cancelled. Gives the call's code: ERROR_SUCCESS, or ERROR_MORE_DATA for a message that
// goes on, each with the bytes moved; any other code is a failure.
DWORD finish(HANDLE pipe, OVERLAPPED& overlapped, BOOL started, DWORD& moved, HANDLE stop,
             std::chrono::milliseconds patience) {
    if (!started) {
        const DWORD code = GetLastError();
        if (code != ERROR_IO_PENDING && code != ERROR_MORE_DATA)
            return code;
        if (code == ERROR_IO_PENDING) {
            const HANDLE handles[] = {overlapped.hEvent, stop};
            const DWORD waited = WaitForMultipleObjects(stop != nullptr ? 2 : 1, handles, FALSE,
                                                        static_cast<DWORD>(patience.count()));
            if (waited != WAIT_OBJECT_0) {
                CancelIoEx(pipe, &overlapped);
                GetOverlappedResult(pipe, &overlapped, &moved, TRUE);
                return waited == WAIT_TIMEOUT ? ERROR_TIMEOUT : ERROR_OPERATION_ABORTED;
            }
        }
    }
    if (GetOverlappedResult(pipe, &overlapped, &moved, FALSE))
        return ERROR_SUCCESS;
    return GetLastError();
}

// One overlapped read or write with its own event.
class PipeIo {
public:
    PipeIo(HANDLE pipe, HANDLE stop, std::chrono::milliseconds patience)
        : m_pipe(pipe), m_stop(stop), m_patience(patience),
          m_event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    bool ready() const { return m_event != nullptr; }

    // Reads one message: true with its bytes, or with the first limit + 1 of them when it is longer.
    bool read_message(std::string& message, std::size_t limit) {
        message.clear();
        char buffer[4096];
        for (;;) {
            OVERLAPPED overlapped{};
            overlapped.hEvent = m_event.get();
            DWORD moved = 0;
            const BOOL started = ReadFile(m_pipe, buffer, sizeof buffer, nullptr, &overlapped);
            const DWORD error = finish(m_pipe, overlapped, started, moved, m_stop, m_patience);
            if (error != ERROR_SUCCESS && error != ERROR_MORE_DATA)
                return false;
            message.append(buffer, moved);
            if (message.size() > limit) {
                message.resize(limit + 1);
                return true;
            }
            if (error != ERROR_MORE_DATA)
                return true;
        }
    }

    bool write_message(std::string_view message) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = m_event.get();
        DWORD moved = 0;
        const BOOL started =
            WriteFile(m_pipe, message.data(), static_cast<DWORD>(message.size()), nullptr, &overlapped);
        return finish(m_pipe, overlapped, started, moved, m_stop, m_patience) == ERROR_SUCCESS &&
               moved == message.size();
    }

private:
    HANDLE m_pipe;
    HANDLE m_stop;
    std::chrono::milliseconds m_patience;
    Handle m_event;
};

} // namespace

std::wstring launch_channel_name(std::wstring_view application_id) {
    std::wstring sid_text = L"unknown";
    std::vector<BYTE> user = token_user(GetCurrentProcess());
    LPWSTR converted = nullptr;
    if (!user.empty() && ConvertSidToStringSidW(user_sid(user), &converted)) {
        sid_text = converted;
        LocalFree(converted);
    }
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return L"\\\\.\\pipe\\" + std::wstring(application_id) + L"." + sid_text + L"." +
           std::to_wstring(session);
}

LaunchChannelServer::LaunchChannelServer(std::wstring name, std::size_t limit,
                                         std::function<std::string()> refuse,
                                         std::chrono::milliseconds patience)
    : m_name(std::move(name)), m_limit(limit), m_refuse(std::move(refuse)), m_patience(patience) {}

LaunchChannelServer::~LaunchChannelServer() {
    if (m_thread.joinable()) {
        SetEvent(m_stop_event);
        m_thread.join();
    }
    if (m_stop_event != nullptr)
        CloseHandle(m_stop_event);
}

Status LaunchChannelServer::start(Handler handler) {
    if (m_thread.joinable())
        return make_error("the launch channel is served already");
    Result<std::unique_ptr<OwnerOnly>> access = owner_only_access();
    if (!access)
        return make_error(access.error());
    constexpr DWORD buffer = 64 * 1024;
    HANDLE pipe = CreateNamedPipeW(
        m_name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, buffer, buffer,
        0, &(*access)->attributes);
    if (pipe == INVALID_HANDLE_VALUE)
        return failure("the launch channel cannot be made", GetLastError());
    m_stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (m_stop_event == nullptr) {
        const DWORD code = GetLastError();
        CloseHandle(pipe);
        return failure("the launch channel cannot be served", code);
    }
    m_handler = std::move(handler);
    try {
        m_thread = std::thread([this, pipe] { serve(pipe); });
    } catch (const std::exception& error) {
        CloseHandle(pipe);
        return make_error(std::string("the launch channel cannot be served: ") + error.what());
    }
    return Status::success();
}

void LaunchChannelServer::serve(void* pipe) {
    // The one instance is kept and reconnected for client after client, so its name is never free for
    // another process to take between two clients.
    Handle owned(pipe);
    Handle connected(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (connected == nullptr)
        return;
    for (;;) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = connected.get();
        ResetEvent(connected.get());
        bool client = ConnectNamedPipe(pipe, &overlapped) != FALSE;
        const DWORD code = client ? ERROR_SUCCESS : GetLastError();
        if (code == ERROR_PIPE_CONNECTED) {
            client = true;
        } else if (code == ERROR_IO_PENDING) {
            const HANDLE handles[] = {m_stop_event, connected.get()};
            if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
                CancelIoEx(pipe, &overlapped);
                DWORD ignored = 0;
                GetOverlappedResult(pipe, &overlapped, &ignored, TRUE);
                return;
            }
            DWORD ignored = 0;
            client = GetOverlappedResult(pipe, &overlapped, &ignored, FALSE) != FALSE;
        }
        // A connection that failed at once (a client that left before it was taken) is let go; should the
        // pipe keep failing so, the pause keeps this thread from spinning.
        const DWORD pause = client ? 0 : 100;
        if (WaitForSingleObject(m_stop_event, pause) == WAIT_OBJECT_0)
            return;
        if (client)
            answer_client(pipe);
        DisconnectNamedPipe(pipe);
    }
}

void LaunchChannelServer::answer_client(void* pipe) {
    // The request is cut off when the program goes; the answer, once there is one, is finished all the same
    // (within the client's patience): an answer to --exit is due just as the program ends.
    PipeIo reading(pipe, m_stop_event, m_patience);
    PipeIo answering(pipe, nullptr, m_patience);
    if (!reading.ready() || !answering.ready())
        return;
    std::string request;
    if (!reading.read_message(request, m_limit))
        return;
    std::string answer;
    try {
        answer = request.size() > m_limit ? m_refuse() : m_handler(request);
    } catch (const std::exception&) {
        answer = m_refuse();
    }
    if (!answering.write_message(answer))
        return;
    // Disconnecting would throw away an answer the client has not read yet: wait until it closes its end
    // (its read then fails with a broken pipe), for as long as the client may take.
    std::string rest;
    static_cast<void>(answering.read_message(rest, m_limit));
}

Result<std::optional<LaunchChannelReply>> send_launch_request(const std::wstring& name,
                                                              std::string_view request, std::size_t limit,
                                                              std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    Handle pipe;
    for (;;) {
        HANDLE opened =
            CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (opened != INVALID_HANDLE_VALUE) {
            pipe.reset(opened);
            break;
        }
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND)
            return std::optional<LaunchChannelReply>();
        if (code != ERROR_PIPE_BUSY)
            return failure("the running Velmora cannot be reached", code);
        // Another launch is being answered: wait for the channel to be free again.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || (!WaitNamedPipeW(name.c_str(), static_cast<DWORD>(left.count())) &&
                                  GetLastError() != ERROR_FILE_NOT_FOUND))
            return make_error("the running Velmora is busy and does not answer");
    }

    // The channel must be this user's program: a pipe of the same name made by another account is not
    // trusted with the request, nor believed in its answer.
    ULONG server = 0;
    if (!GetNamedPipeServerProcessId(pipe.get(), &server))
        return failure("the running Velmora cannot be identified", GetLastError());
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, server));
    std::vector<BYTE> own = token_user(GetCurrentProcess());
    std::vector<BYTE> theirs = process != nullptr ? token_user(process.get()) : std::vector<BYTE>();
    if (own.empty() || theirs.empty() || !EqualSid(user_sid(own), user_sid(theirs)))
        return make_error("the program answering on Velmora's channel is not this user's");

    DWORD mode = PIPE_READMODE_MESSAGE;
    if (!SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr))
        return failure("the running Velmora cannot be reached", GetLastError());
    PipeIo io(pipe.get(), nullptr, patience);
    if (!io.ready() || !io.write_message(request))
        return make_error("the running Velmora did not take the request");
    LaunchChannelReply reply;
    reply.server_process = server;
    if (!io.read_message(reply.answer, limit) || reply.answer.size() > limit)
        return make_error("the running Velmora did not answer");
    return std::optional<LaunchChannelReply>(std::move(reply));
}

} // namespace velmora
