#pragma once

// A named pipe by which a later launch hands its options to the running program of the same user and reads
// its answer.

#include "core/result.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace velmora {

// "\\.\pipe\<application id>.<the user's SID>.<session id>": one channel per user and logon session, as the
// single instance is one per session.
std::wstring launch_channel_name(std::wstring_view application_id);

// The running program's end. Every instance of the pipe admits only the user who made it (its access list
// names that account alone) and refuses clients on other machines; the first instance is made with
// FILE_FLAG_FIRST_PIPE_INSTANCE, so a pipe of that name made earlier by anyone else makes start() fail rather
// than serve beside it. One client is served at a time; a client has `patience` to send its request and to
// take the answer, and a request larger than `limit` bytes is answered unread with what `refuse` makes of it.
class LaunchChannelServer {
public:
    using Handler = std::function<std::string(std::string_view request)>;

    LaunchChannelServer(std::wstring name, std::size_t limit, std::function<std::string()> refuse,
                        std::chrono::milliseconds patience = std::chrono::seconds(5));
    // Stops serving. A request still being received is cut off; an answer already made is delivered first,
    // within the client's patience.
    ~LaunchChannelServer();
    LaunchChannelServer(const LaunchChannelServer&) = delete;
    LaunchChannelServer& operator=(const LaunchChannelServer&) = delete;

    // Makes the pipe, so that a failure is known at once, then serves it on a thread of its own: `handler`
    // gets each request and gives its answer. Once only.
    Status start(Handler handler);

private:
    void serve(void* pipe);
    void answer_client(void* pipe);

    std::wstring m_name;
    std::size_t m_limit;
    std::function<std::string()> m_refuse;
    std::chrono::milliseconds m_patience;
    Handler m_handler;
    void* m_stop_event = nullptr; // HANDLE
    std::thread m_thread;
};

struct LaunchChannelReply {
    std::string answer;
    // The process that answered, so that a caller may wait for its end.
    unsigned long server_process = 0;
};

// A later launch's end: sends `request` and returns the answer (at most `limit` bytes). Nothing when no
// program listens on `name`. The answering process must belong to this user, or the request is not sent.
// `patience` bounds the wait for a busy channel and for the answer.
Result<std::optional<LaunchChannelReply>> send_launch_request(const std::wstring& name,
                                                              std::string_view request, std::size_t limit,
                                                              std::chrono::milliseconds patience);

} // namespace velmora
