#pragma once

// Smart Screen Off's input on Wayland sessions: a black fullscreen GTK window of ours on every monitor.

#include "platform/input_hooks.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/main_thread_call.h"

namespace velmora {

// On Wayland no client may watch or grab the whole session's input. While the lock is on, black fullscreen
// windows of ours cover every monitor with the pointer hidden: the pointer's moves and the press that ends
// the lock reach them, and through them the decider, instead of the application under them. Presses within
// the grace time land on them too and change nothing. The windows go when the watch ends.
class BlackoutWindows final : public InputHooks {
public:
    explicit BlackoutWindows(const MainThread& main_thread);

    // Builds and shows the windows on the main thread (waiting for it when called elsewhere); the decider
    // is called from the main thread only. Fails once the main loop has ended.
    Result<std::unique_ptr<InputWatch>> start(InputDecider& decider) override;

    // Main thread, after the event loop has ended: later starts fail.
    void shut_down() { m_calls.close(); }

private:
    const MainThread& m_main_thread;
    MainThreadCalls m_calls;
};

} // namespace velmora
