// The launch channel, a named pipe of this user's: requests and answers, the size limit, a client that says
// nothing, a second server on a taken name, and the pipe's access list.

#include "platform/windows/launch_channel.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// GetSecurityInfo. aclapi.h needs the types of windows.h, so it comes after it.
#include <aclapi.h>

namespace velmora::testing {
namespace {

// The largest request the servers here take; their answers may be longer.
constexpr std::size_t limit = 64;
// Leaves ample room: the longest answer here is a 64-byte request after the 10 bytes of "answer to
// ", 74 in all.
constexpr std::size_t answer_limit = 1024;
constexpr std::chrono::seconds patience{20};

// The process id keeps two test runs at the same time off each other's pipe, and the test's name
// does so within one run.
std::wstring unique_channel(const wchar_t* test) {
    return L"\\\\.\\pipe\\com.velmora.test." + std::wstring(test) + L"." +
           std::to_wstring(GetCurrentProcessId());
}

// Folds the three outcomes into one text to compare: a failure, no server on the name, or the
// answer. Server and client share this process, so the server's process id must be our own.
std::string send(const std::wstring& name, std::string_view request) {
    auto reply = send_launch_request(name, request, answer_limit, patience);
    if (!reply)
        return "error: " + reply.error();
    if (!*reply)
        return "nobody";
    EXPECT_EQ((*reply)->server_process, GetCurrentProcessId());
    return (*reply)->answer;
}

TEST(LaunchChannel, AnswersEachRequestInTurnAndRefusesAnOversizeOneUnread) {
    const std::wstring name = unique_channel(L"answers");
    std::atomic<int> handled{0};
    // The last argument makes the answer to a request over the limit; the handler is not called
    // for it.
    LaunchChannelServer server(name, limit, [] { return std::string("too large"); });
    ASSERT_TRUE(server.start([&](std::string_view request) {
        ++handled;
        return "answer to " + std::string(request);
    }));

    EXPECT_EQ(send(name, "[\"--status\"]"), "answer to [\"--status\"]");
    EXPECT_EQ(send(name, std::string(limit, 'x')), "answer to " + std::string(limit, 'x')) << "at the limit";
    EXPECT_EQ(send(name, std::string(5000, 'x')), "too large") << "a message longer than the pipe's chunks";
    // Only the short request and the one of exactly 64 bytes got to the handler; the one of 5000
    // did not.
    EXPECT_EQ(handled.load(), 2);

    // Several launches at once are each answered.
    std::vector<std::thread> launches;
    std::atomic<int> answered{0};
    for (int i = 0; i < 4; ++i)
        launches.emplace_back([&, i] {
            if (send(name, std::to_string(i)) == "answer to " + std::to_string(i))
                ++answered;
        });
    for (std::thread& launch : launches)
        launch.join();
    EXPECT_EQ(answered.load(), 4);
}

// --exit: the program is ending while its answer goes out, and a client slow to read it still gets it.
TEST(LaunchChannel, AnAnswerMadeAsTheChannelStopsIsStillDelivered) {
    const std::wstring name = unique_channel(L"stopping");
    // Held by pointer so that another thread can destroy the server while its handler is still at
    // work.
    auto server = std::make_unique<LaunchChannelServer>(name, limit, [] { return std::string(); });
    std::promise<void> asked;
    ASSERT_TRUE(server->start([&](std::string_view) {
        asked.set_value();
        // The channel is told to stop before this answer is made.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return std::string("ending");
    }));
    // Destroying the server must overlap with the client's late read, so it has a thread of its
    // own. The handler signals, the destruction starts, the answer is made about 100 ms later, and
    // the client reads it some 300 ms after that.
    std::thread program([&] {
        asked.get_future().wait();
        server.reset();
    });

    // Opened by hand and not through send(), because the test needs a pause between writing the
    // request and reading the answer.
    HANDLE client =
        CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    // A client's end of a pipe opens in byte mode; in message mode one read returns one whole
    // answer.
    DWORD mode = PIPE_READMODE_MESSAGE;
    SetNamedPipeHandleState(client, &mode, nullptr, nullptr);
    const std::string request = "[\"--exit\"]";
    DWORD moved = 0;
    ASSERT_TRUE(WriteFile(client, request.data(), static_cast<DWORD>(request.size()), &moved, nullptr));
    // A launch on a busy machine reads its answer late.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    char answer[64] = {};
    EXPECT_TRUE(ReadFile(client, answer, sizeof answer, &moved, nullptr)) << GetLastError();
    // The answer comes without a terminator, so its length is the count of bytes read.
    EXPECT_EQ(std::string(answer, moved), "ending");
    CloseHandle(client);
    program.join();
}

// The last request shows that the refused second server left the first one working.
TEST(LaunchChannel, NobodyListeningIsNoErrorAndATakenNameIsNotServedTwice) {
    const std::wstring name = unique_channel(L"taken");
    EXPECT_EQ(send(name, "[]"), "nobody");

    LaunchChannelServer first(name, limit, [] { return std::string(); });
    ASSERT_TRUE(first.start([](std::string_view) { return std::string("first"); }));
    LaunchChannelServer second(name, limit, [] { return std::string(); });
    EXPECT_FALSE(second.start([](std::string_view) { return std::string("second"); }));
    EXPECT_EQ(send(name, "[]"), "first");
}

TEST(LaunchChannel, AClientThatSaysNothingHoldsTheChannelOnlyForItsPatience) {
    const std::wstring name = unique_channel(L"silent");
    // The server gives a client 300 ms, while send() waits up to 20 seconds, so the second client
    // outlasts the silent one that connected before it.
    LaunchChannelServer server(
        name, limit, [] { return std::string(); }, std::chrono::milliseconds(300));
    ASSERT_TRUE(server.start([](std::string_view) { return std::string("served"); }));

    HANDLE silent =
        CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(silent, INVALID_HANDLE_VALUE);
    EXPECT_EQ(send(name, "[]"), "served");
    CloseHandle(silent);
}

TEST(LaunchChannel, ThePipeAdmitsThisUsersAccountAlone) {
    const std::wstring name = unique_channel(L"access");
    LaunchChannelServer server(name, limit, [] { return std::string(); });
    ASSERT_TRUE(server.start([](std::string_view) { return std::string(); }));

    // READ_CONTROL is enough to read the access list, and no request is sent.
    HANDLE client = CreateFileW(name.c_str(), READ_CONTROL, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(client, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                              nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(acl, nullptr) << "a pipe without an access list admits everybody";
    // With exactly one entry, checking the first one checks the whole list.
    EXPECT_EQ(acl->AceCount, 1);
    void* entry = nullptr;
    ASSERT_TRUE(GetAce(acl, 0, &entry));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);

    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    // Holds the TOKEN_USER structure and the account's SID behind it; a SID takes at most 68
    // bytes.
    std::vector<BYTE> user(256);
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &size));
    CloseHandle(token);
    // In an access entry the SID is stored in place, starting at SidStart, so the address of that
    // field is the SID.
    EXPECT_TRUE(EqualSid(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &allowed->SidStart));
    // The list and its entry lie inside this block, so it is freed only after the last look at
    // them.
    LocalFree(descriptor);
    CloseHandle(client);
}

} // namespace
} // namespace velmora::testing
