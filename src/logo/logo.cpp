// The logo drawn with cairo.

#include "logo/logo.h"

#include <cmath>
#include <numbers>

namespace velmora {

namespace {

void rounded_square(cairo_t* cr, double x, double y, double side, double radius) {
    constexpr double pi = std::numbers::pi;
    const double right = x + side;
    const double bottom = y + side;
    cairo_new_sub_path(cr);
    cairo_arc(cr, right - radius, y + radius, radius, -pi / 2, 0);
    cairo_arc(cr, right - radius, bottom - radius, radius, 0, pi / 2);
    cairo_arc(cr, x + radius, bottom - radius, radius, pi / 2, pi);
    cairo_arc(cr, x + radius, y + radius, radius, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

} // namespace

void draw_logo(cairo_t* cr) {
    rounded_square(cr, 1, 1, 22, 6);
    cairo_set_source_rgb(cr, 0xf0 / 255.0, 0x20 / 255.0, 0x25 / 255.0);
    cairo_fill(cr);

    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);

    // The power sign's ring: a circle of radius 6 through (8.4, 7.6) and (15.6, 7.6), centred below that
    // chord, drawn the long way round so that its gap is at the top.
    const double centre_x = 12.0;
    const double centre_y = 7.6 + std::sqrt(6.0 * 6.0 - 3.6 * 3.6);
    cairo_new_sub_path(cr);
    cairo_arc_negative(cr, centre_x, centre_y, 6, std::atan2(7.6 - centre_y, 8.4 - centre_x),
                       std::atan2(7.6 - centre_y, 15.6 - centre_x));
    cairo_set_line_width(cr, 2.2);
    cairo_stroke(cr);

    // The power sign's bar through the gap.
    cairo_move_to(cr, 12, 5);
    cairo_line_to(cr, 12, 10.2);
    cairo_set_line_width(cr, 2.2);
    cairo_stroke(cr);

    // The clock hand from the ring's centre.
    cairo_move_to(cr, 12, 13.2);
    cairo_line_to(cr, 14.2, 14.8);
    cairo_set_line_width(cr, 1.8);
    cairo_stroke(cr);
}

void draw_logo(cairo_t* cr, double size) {
    cairo_save(cr);
    cairo_scale(cr, size / k_logo_units, size / k_logo_units);
    draw_logo(cr);
    cairo_restore(cr);
}

} // namespace velmora
