#pragma once

// A main context of the test's own, made the thread default for the test's life, which the test iterates
// where the program's GTK main loop would.

#include <chrono>
#include <functional>
#include <gio/gio.h>

namespace velmora::testing {

class OwnMainContext {
public:
    OwnMainContext() : m_context(g_main_context_new()) { g_main_context_push_thread_default(m_context); }

    // Iterates until nothing is pending any more, so that sources left behind (deferred frees among them) run
    // before the context goes.
    ~OwnMainContext() {
        while (g_main_context_iteration(m_context, FALSE)) {
        }
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }

    OwnMainContext(const OwnMainContext&) = delete;
    OwnMainContext& operator=(const OwnMainContext&) = delete;

    GMainContext* get() const { return m_context; }

    // Iterates until `done` holds or `deadline` has passed; whether `done` held.
    bool iterate_until(const std::function<bool()>& done,
                       std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        // A short timer keeps the blocking iteration from sleeping past a condition that other threads
        // change.
        GSource* tick = g_timeout_source_new(10);
        g_source_set_callback(
            tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
        g_source_attach(tick, m_context);
        bool held = done();
        while (!held && std::chrono::steady_clock::now() < end) {
            g_main_context_iteration(m_context, TRUE);
            held = done();
        }
        g_source_destroy(tick);
        g_source_unref(tick);
        return held;
    }

private:
    GMainContext* m_context;
};

} // namespace velmora::testing
