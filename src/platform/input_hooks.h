#pragma once

// Desktop-wide input watching for the screen-off lock: a watcher that sees every pointer and key event of the
// session while the lock is on, asks the lock what to do with each press, and keeps the press that ends the
// lock from reaching any window (low-level hooks on a thread of their own on Windows; XInput2 raw events and
// an active grab on X11).

#include "core/result.h"

#include <chrono>
#include <memory>
#include <optional>

namespace velmora {

enum class PointerInput {
    motion,
    vertical_wheel,
    horizontal_wheel,
    // Any button other than the wheel's: left, right, middle, the side buttons.
    button_press,
    button_release,
};

enum class KeyInput {
    press,
    release,
};

// What becomes of one event: handed on to the windows as usual, or kept from every window.
enum class InputVerdict {
    pass,
    swallow,
};

// The lock's side of a watcher. Called on the watcher's own thread, for every event, so each call is quick
// and never waits for the watcher itself.
class InputDecider {
public:
    virtual ~InputDecider() = default;
    virtual InputVerdict on_pointer(PointerInput input) = 0;
    virtual InputVerdict on_key(KeyInput input) = 0;
    // How long from now until a press would be swallowed: zero once it would be, nothing while the lock is
    // off. A watcher that cannot drop single events (X11) starts keeping all presses from the windows at
    // that moment, and not before, so that earlier presses still reach them.
    virtual std::optional<std::chrono::milliseconds> until_presses_swallowed() const = 0;
};

// One running watcher, from its start to its end.
class InputWatch {
public:
    // Waits until the watcher's thread has ended and every hook or grab is gone. Never run on the watcher's
    // own thread (that is, from inside an InputDecider call): the wait would never end.
    virtual ~InputWatch() = default;
    // Asks the watcher to end soon, and returns at once. Safe from any thread, the watcher's own included,
    // and more than once. The decider hears of no event after the watcher has seen the request.
    virtual void request_stop() = 0;
};

class InputHooks {
public:
    virtual ~InputHooks() = default;
    // Starts a watcher that reports to `decider`, which must outlive the returned watch. The watcher is
    // listening when this returns; it calls the decider only from its own thread, never from inside this
    // call. The error says why no watcher could be started.
    virtual Result<std::unique_ptr<InputWatch>> start(InputDecider& decider) = 0;
};

// The moves that bring a session back after the screen-off lock: they keep the display on and count as the
// user's input, so the system's own idle timers start afresh.
class UserPresence {
public:
    virtual ~UserPresence() = default;
    // Windows: SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED) on the
    // calling thread. X11 has no such request; there the display's forced wake and the nudge below do it.
    virtual void require_display() = 0;
    // Moves the pointer one pixel down and straight back.
    virtual void nudge_pointer() = 0;
};

} // namespace velmora
