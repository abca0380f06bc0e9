// GLib idle sources on the default main context.

#include "shell/gtk/main_thread.h"

#include <glib.h>
#include <utility>

namespace velmora {

namespace {

gboolean run_work(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void delete_work(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

} // namespace

MainThread::MainThread() : m_id(std::this_thread::get_id()) {}

bool MainThread::is_current() const {
    return std::this_thread::get_id() == m_id;
}

void MainThread::post(std::function<void()> work) const {
    // A source attached to the default context, rather than g_main_context_invoke: once the loop has ended
    // nobody owns the context, and invoke would then acquire it and run GTK code on the calling thread.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_work, new std::function<void()>(std::move(work)), delete_work);
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

} // namespace velmora
