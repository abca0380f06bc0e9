// Cairo drawing into GdkPixbufs, set as GTK's default window icon list.

#include "shell/gtk/app_icon.h"

#include <cairo.h>
#include <cmath>
#include <gtk/gtk.h>
#include <initializer_list>
#include <numbers>

namespace velmora {

namespace {

// Drawn in the 24-unit square of the page's own logo, so that both show the same picture.
constexpr double k_units = 24.0;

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

} // namespace

GdkPixbuf* draw_app_icon(int size) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, size / k_units, size / k_units);
    draw_logo(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
    cairo_surface_destroy(surface);
    return pixbuf;
}

void set_default_window_icon() {
    GList* icons = nullptr;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        if (GdkPixbuf* pixbuf = draw_app_icon(size))
            icons = g_list_append(icons, pixbuf);
    }
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
}

} // namespace velmora
