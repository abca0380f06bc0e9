#pragma once

// GObject signals connected to plain functions, with no closure data of their own to free.

#include <glib-object.h>

namespace velmora {

template <class Handler> void connect(gpointer instance, const char* signal, Handler handler, gpointer data) {
    g_signal_connect_data(instance, signal, reinterpret_cast<GCallback>(handler), data, nullptr,
                          G_CONNECT_DEFAULT);
}

// The same, run after the signal's default handler.
template <class Handler>
void connect_after(gpointer instance, const char* signal, Handler handler, gpointer data) {
    g_signal_connect_data(instance, signal, reinterpret_cast<GCallback>(handler), data, nullptr,
                          G_CONNECT_AFTER);
}

} // namespace velmora
