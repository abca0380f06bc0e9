#pragma once

// The keep-awake request through SetThreadExecutionState, made on one thread that owns it.

#include "platform/keep_awake.h"
#include "system/owner_thread_keep_awake.h"

#include <cstdint>
#include <functional>

namespace velmora {

// Windows keeps an execution state per thread; this object's own thread makes every SetThreadExecutionState
// call, so a release from any thread ends the request a hold from any other thread made. The request is
// ES_CONTINUOUS | ES_AWAYMODE_REQUIRED | ES_SYSTEM_REQUIRED while held and ES_CONTINUOUS alone once
// released; it keeps the system awake but lets the display go off.
class ExecutionStateKeepAwake final : public KeepAwake {
public:
    // Every call of the owning thread, with the flags it asked for and the thread's previous state that
    // SetThreadExecutionState answered (0 when the call failed).
    using Observer = std::function<void(std::uint32_t flags, std::uint32_t previous)>;

    // `observe`, when given, is called on the owning thread right after each call.
    explicit ExecutionStateKeepAwake(Observer observe = {});

    // Both return once the owning thread has made its call.
    void hold() override { m_owner.hold(); }
    void release() override { m_owner.release(); }

private:
    OwnerThreadKeepAwake m_owner;
};

} // namespace velmora
