#pragma once

// The program's logo: a red rounded square with a white power sign and a clock hand. One drawing serves the
// windows' and the tray's icons at run time and the icon files installed with the program.

#include <cairo.h>

namespace velmora {

// The logo is drawn in a square of this many units, the same square as the page's own logo, so that both
// show the same picture.
inline constexpr double k_logo_units = 24.0;

// Draws the logo into the unit square at the origin of `cr`'s current user space.
void draw_logo(cairo_t* cr);

// Draws the logo `size` user-space units square at the origin; `cr`'s state is as before afterwards.
void draw_logo(cairo_t* cr, double size);

} // namespace velmora
