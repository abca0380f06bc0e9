#pragma once

// The window commands of the borderless main window. Each is a single request to the shell's window
// operation; its error text becomes the command's error unless stated otherwise.

#include "core/result.h"

namespace velmora {

class MainWindow;
class ScreenOffLock;
class SettingsStore;

// Shows the window and then gives it the keyboard focus, even when showing failed. Both errors are dropped:
// bringing the window forward is best effort and never fails the call.
void show_window(MainWindow& window);

Status minimize_window(MainWindow& window);

// Moves the window with the mouse from the press the page has just received, as a title-bar drag would.
Status drag_window(MainWindow& window);

Status set_always_on_top(MainWindow& window, bool on_top);

// The page's close button: switches the screen-off lock off first, then hides the window when the stored
// `hide_on_close` is true (the program keeps running in the tray), otherwise asks the window to close, which
// ends the program.
Status close_window(MainWindow& window, const SettingsStore& settings, ScreenOffLock& screen_off_lock);

} // namespace velmora
