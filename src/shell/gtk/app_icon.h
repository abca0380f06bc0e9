#pragma once

// The program's logo as GdkPixbufs, the default icon of its windows and of its tray item.

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace velmora {

// The logo drawn `size` pixels square: a red rounded square with a white power sign and a clock hand. The
// caller owns the returned reference.
GdkPixbuf* draw_app_icon(int size);

// Main thread, before any window is shown: the logo in the usual icon sizes becomes the default icon of
// every window the program creates.
void set_default_window_icon();

} // namespace velmora
