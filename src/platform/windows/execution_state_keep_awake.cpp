// The keep-awake request through SetThreadExecutionState, made on one thread that owns it.

#include "platform/windows/execution_state_keep_awake.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <utility>
#include <windows.h>

namespace velmora {

ExecutionStateKeepAwake::ExecutionStateKeepAwake(Observer observe)
    : m_owner([observe = std::move(observe)](std::uint32_t flags) {
          const EXECUTION_STATE previous = SetThreadExecutionState(flags);
          if (observe)
              observe(flags, previous);
      }) {}

} // namespace velmora
