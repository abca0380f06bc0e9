#pragma once

// The Windows form of the keep-awake request. Windows keeps an execution state per thread, while holds and
// releases come from the threads that serve commands, the tray, start-up and the ticker; so every hold and
// release is handed to one thread that this object owns, and the request is one request of the whole
// process: every release ends it, whichever thread held it.

#include "platform/keep_awake.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace velmora {

// ES_CONTINUOUS | ES_AWAYMODE_REQUIRED | ES_SYSTEM_REQUIRED: the system stays awake, the display may go off.
inline constexpr std::uint32_t keep_awake_held_state = 0x80000041u;
// ES_CONTINUOUS alone, which cancels the earlier request.
inline constexpr std::uint32_t keep_awake_released_state = 0x80000000u;

class OwnerThreadKeepAwake final : public KeepAwake {
public:
    // `set_execution_state` is SetThreadExecutionState (its result is not examined); it is only ever called
    // on the owner thread.
    explicit OwnerThreadKeepAwake(std::function<void(std::uint32_t flags)> set_execution_state);
    // Ends a held request on the owner thread, then stops that thread.
    ~OwnerThreadKeepAwake() override;
    OwnerThreadKeepAwake(const OwnerThreadKeepAwake&) = delete;
    OwnerThreadKeepAwake& operator=(const OwnerThreadKeepAwake&) = delete;

    // Both return once the owner thread has carried the request out, so a release made before a power action
    // has taken effect when the action starts. Holding while held and releasing while released call nothing.
    void hold() override;
    void release() override;

private:
    enum class Request { hold, release, stop };

    void submit(Request request);
    void run();

    std::function<void(std::uint32_t)> m_set_execution_state;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Request> m_requests;
    std::uint64_t m_submitted = 0;
    std::uint64_t m_done = 0;
    bool m_held = false; // owned by the owner thread
    std::thread m_owner;
};

} // namespace velmora
