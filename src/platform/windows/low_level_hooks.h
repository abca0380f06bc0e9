#pragma once

// Low-level mouse and keyboard hooks (SetWindowsHookExW, WH_MOUSE_LL and WH_KEYBOARD_LL) on their own thread.

#include "platform/input_hooks.h"

#include <memory>

namespace velmora {

// Each watcher is one thread that installs both hooks and runs a GetMessageW loop, inside which Windows calls
// the hooks for every mouse and keyboard event of the desktop. The hooks hand each event to the decider and
// keep a swallowed one from every later hook and every window. Stopping posts WM_QUIT to the thread, which
// then removes its hooks and ends. Only one of the two hooks may be in place when the other could not be
// installed; the watcher then sees the one kind of input alone.
class LowLevelHooks final : public InputHooks {
public:
    // Returns once the thread has its message queue and its hooks, so a stop requested right after it always
    // reaches the thread. Fails when no thread can be started or neither hook can be installed.
    Result<std::unique_ptr<InputWatch>> start(InputDecider& decider) override;
};

} // namespace velmora
