#pragma once

// The main window ("main") as the core drives it. Every operation may be called from any thread; the
// adapter performs it on the window's own thread and reports the shell's error text.

#include "core/result.h"

namespace velmora {

class MainWindow {
public:
    virtual ~MainWindow() = default;
    virtual Status show() = 0;
    virtual Status hide() = 0;
    virtual Status unminimize() = 0;
    virtual Status minimize() = 0;
    virtual Status focus() = 0;
    // Starts moving the window with the mouse from the pointer press the page has just received.
    virtual Status start_drag() = 0;
    virtual Status close() = 0;
    virtual Status set_always_on_top(bool on_top) = 0;
    virtual Result<bool> is_visible() = 0;
    virtual Result<bool> is_minimized() = 0;
    virtual Result<bool> is_focused() = 0;
};

} // namespace velmora
