#pragma once

// X11 XInput2 raw events on the root window, and active pointer and keyboard grabs, on a connection of the
// watcher's own.

#include "platform/input_hooks.h"

#include <string>

namespace velmora {

// Each watcher opens its own X connection and thread. It reports pointer motion, wheel turns, button presses
// and key presses of the whole session to its decider, and once the decider says presses are now swallowed it
// grabs the pointer and the keyboard, so that the press that ends the lock goes to nobody else. The grabs go
// when the watcher ends. While they are held the pointer still moves, but no window sees the motion either:
// an X11 grab takes every event of its device.
class XInputWatcher final : public InputHooks {
public:
    // `display_name` names the X display; empty means the one in $DISPLAY.
    explicit XInputWatcher(std::string display_name = {});

    // Fails without a display or without XInput 2.2 on the server.
    Result<std::unique_ptr<InputWatch>> start(InputDecider& decider) override;

private:
    std::string m_display_name;
};

} // namespace velmora
