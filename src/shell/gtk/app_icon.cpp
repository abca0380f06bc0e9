// Cairo drawing into GdkPixbufs, set as GTK's default window icon list.

#include "shell/gtk/app_icon.h"

#include "logo/logo.h"

#include <cairo.h>
#include <gtk/gtk.h>
#include <initializer_list>

namespace velmora {

GdkPixbuf* draw_app_icon(int size) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    draw_logo(cr, size);
    cairo_destroy(cr);
    // Finishes pending drawing before the pixels are read. The pixbuf gets its own copy of them,
    // so the surface can be destroyed afterwards.
    cairo_surface_flush(surface);
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
    cairo_surface_destroy(surface);
    return pixbuf;
}

void set_default_window_icon() {
    GList* icons = nullptr;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        // A size that yields no pixbuf is left out of the list.
        if (GdkPixbuf* pixbuf = draw_app_icon(size))
            icons = g_list_append(icons, pixbuf);
    }
    gtk_window_set_default_icon_list(icons);
    // GTK keeps its own references, so the list and ours are released here.
    g_list_free_full(icons, g_object_unref);
}

} // namespace velmora
