// The single-instance lock and its hand-over: within this process through two objects of the same name (a
// named mutex exists once per session, whichever process asks), and across processes with the real program.

#include "built_program.h"
#include "platform/windows/single_instance.h"
#include "shell/win32/application_id.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace velmora::testing {
namespace {

// Long enough that only a fault makes a wait run out; no test depends on how fast anything is.
constexpr std::chrono::seconds patience{20};

// A name no other test and no running program uses.
std::wstring unique_name(const wchar_t* test) {
    return L"com.velmora.test." + std::wstring(test) + L"." + std::to_wstring(GetCurrentProcessId());
}

// Counts the hand-overs the first instance hears.
class Signals {
public:
    std::function<void()> listener() {
        return [this] {
            {
                std::lock_guard guard(m_lock);
                ++m_count;
            }
            m_changed.notify_all();
        };
    }

    bool wait_for(int count) {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, patience, [&] { return m_count >= count; });
    }

    int count() {
        std::lock_guard guard(m_lock);
        return m_count;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_count = 0;
};

TEST(SingleInstance, TheFirstHoldsTheNameAndHearsEachLaterStart) {
    const std::wstring name = unique_name(L"hand-over");
    SingleInstance first(name);
    ASSERT_TRUE(first.is_first());
    Signals signals;
    ASSERT_TRUE(first.listen(signals.listener()));

    for (int start = 1; start <= 2; ++start) {
        SingleInstance later(name);
        EXPECT_FALSE(later.is_first());
        ASSERT_TRUE(later.signal_first());
        EXPECT_TRUE(signals.wait_for(start)) << "start " << start;
    }
    EXPECT_EQ(signals.count(), 2);
}

// A later start may come while the first instance is still starting, before it listens.
TEST(SingleInstance, ASignalBeforeListeningIsHeardOnceListening) {
    const std::wstring name = unique_name(L"early");
    SingleInstance first(name);
    SingleInstance later(name);
    ASSERT_TRUE(later.signal_first());

    Signals signals;
    ASSERT_TRUE(first.listen(signals.listener()));
    EXPECT_TRUE(signals.wait_for(1));
}

TEST(SingleInstance, TheNameIsFreeAgainOnceTheFirstHasEnded) {
    const std::wstring name = unique_name(L"release");
    {
        SingleInstance first(name);
        Signals signals;
        ASSERT_TRUE(first.listen(signals.listener()));
        EXPECT_FALSE(SingleInstance(name).is_first());
    }
    EXPECT_TRUE(SingleInstance(name).is_first());
}

// The real program started while this test holds the program's own name: it must hand over and end with
// code 0 before it builds anything, so it never reads settings, shows an icon or starts a worker.
TEST(SingleInstance, TheProgramStartedAgainSignalsTheFirstAndEndsWithZero) {
    const std::filesystem::path program = program_path();
    ASSERT_TRUE(std::filesystem::exists(program))
        << program.string() << " is missing: build the whole Windows preset first";

    SingleInstance first(k_application_id);
    ASSERT_TRUE(first.is_first()) << "another Velmora runs in this session";
    Signals signals;
    ASSERT_TRUE(first.listen(signals.listener()));

    std::wstring command_line = L"\"" + program.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process));
    const DWORD waited = WaitForSingleObject(process.hProcess, static_cast<DWORD>(patience.count() * 1000));
    if (waited != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 99);
    DWORD exit_code = 0;
    GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    ASSERT_EQ(waited, WAIT_OBJECT_0) << "the second instance kept running";
    EXPECT_EQ(exit_code, 0u);
    EXPECT_TRUE(signals.wait_for(1));
}

} // namespace
} // namespace velmora::testing
