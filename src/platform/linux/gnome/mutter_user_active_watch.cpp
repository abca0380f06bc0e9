// One-shot watches for the user's next input on mutter's core idle monitor (org.gnome.Mutter.IdleMonitor
// AddUserActiveWatch, its WatchFired signal and RemoveWatch, on the session bus).

#include "platform/linux/gnome/mutter_user_active_watch.h"

#include "platform/linux/gnome/mutter_names.h"
#include "platform/linux/gnome/session_bus_call.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace velmora {

namespace {

constexpr int call_timeout_ms = 5000;

void remove_watch(GDBusConnection* bus, guint32 id) {
    send_method(bus, mutter_idle_monitor, "RemoveWatch", g_variant_new("(u)", id));
}

} // namespace

// Shared with the signal subscription and with deferred deliveries, which may outlive the object by a few
// main-context iterations.
struct MutterUserActiveWatch::State {
    GDBusConnection* bus = nullptr;
    GMainContext* context = nullptr;
    Callback on_input;

    // arm() calls come one at a time, so at most one AddUserActiveWatch is waiting for its answer.
    std::mutex arming;

    std::mutex lock;
    // Counts every arm() and cancel(); a watch whose number is no longer the latest has been superseded.
    std::uint64_t generation = 0;
    // The armed watch as mutter numbers it, and as arm() numbered it.
    std::optional<guint32> armed_id;
    std::uint64_t armed_watch = 0;
    // While AddUserActiveWatch waits for its answer the new watch's id is unknown, and on another thread the
    // main context may already handle its signal; such ids are kept here for arm() to look at.
    bool adding = false;
    std::vector<guint32> fired_while_adding;
    bool closed = false;

    ~State() {
        if (bus != nullptr)
            g_object_unref(bus);
        if (context != nullptr)
            g_main_context_unref(context);
    }
};

namespace {

using StatePtr = std::shared_ptr<MutterUserActiveWatch::State>;

void on_watch_fired(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                    GVariant* parameters, gpointer user_data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(u)")))
        return;
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);

    MutterUserActiveWatch::State& state = **static_cast<StatePtr*>(user_data);
    std::uint64_t watch = 0;
    {
        std::lock_guard guard(state.lock);
        if (state.closed)
            return;
        if (state.armed_id != id) {
            // Another client's watch, or ours whose id arm() has not learnt yet.
            if (state.adding)
                state.fired_while_adding.push_back(id);
            return;
        }
        state.armed_id.reset();
        watch = state.armed_watch;
    }
    // Mutter drops a user-active watch once it has fired; removing it as well costs one message and leaves
    // nothing behind should a compositor keep it.
    remove_watch(state.bus, id);
    state.on_input(watch);
}

struct EarlyFiring {
    StatePtr state;
    std::uint64_t watch;
};

// A watch that fired before arm() learnt its id is delivered from the subscribing context, like every other.
gboolean deliver_early_firing(gpointer data) {
    const EarlyFiring& firing = *static_cast<EarlyFiring*>(data);
    MutterUserActiveWatch::State& state = *firing.state;
    {
        std::lock_guard guard(state.lock);
        if (state.closed || state.generation != firing.watch)
            return G_SOURCE_REMOVE;
    }
    state.on_input(firing.watch);
    return G_SOURCE_REMOVE;
}

void schedule_early_firing(const StatePtr& state, std::uint64_t watch) {
    // An idle source rather than g_main_context_invoke: the latter would run the callback at once when the
    // calling thread owns the context, while the caller may still hold locks the callback takes.
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, deliver_early_firing, new EarlyFiring{state, watch},
                          [](gpointer data) { delete static_cast<EarlyFiring*>(data); });
    g_source_attach(source, state->context);
    g_source_unref(source);
}

} // namespace

MutterUserActiveWatch::MutterUserActiveWatch(GDBusConnection* session_bus, Callback on_input)
    : m_state(std::make_shared<State>()) {
    m_state->bus = session_bus != nullptr ? G_DBUS_CONNECTION(g_object_ref(session_bus)) : nullptr;
    m_state->context = g_main_context_ref_thread_default();
    m_state->on_input = std::move(on_input);
    if (m_state->bus == nullptr)
        return;
    m_subscription = g_dbus_connection_signal_subscribe(
        m_state->bus, mutter_idle_monitor.name, mutter_idle_monitor.interface, "WatchFired",
        mutter_idle_monitor.path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_watch_fired, new StatePtr(m_state),
        [](gpointer data) { delete static_cast<StatePtr*>(data); });
}

MutterUserActiveWatch::~MutterUserActiveWatch() {
    std::optional<guint32> armed;
    {
        std::lock_guard guard(m_state->lock);
        m_state->closed = true;
        armed = std::exchange(m_state->armed_id, std::nullopt);
    }
    if (armed)
        remove_watch(m_state->bus, *armed);
    if (m_subscription != 0)
        g_dbus_connection_signal_unsubscribe(m_state->bus, m_subscription);
}

Result<std::uint64_t> MutterUserActiveWatch::arm() {
    State& state = *m_state;
    std::lock_guard arming(state.arming);
    std::uint64_t watch = 0;
    std::optional<guint32> replaced;
    {
        std::lock_guard guard(state.lock);
        watch = ++state.generation;
        replaced = std::exchange(state.armed_id, std::nullopt);
        state.adding = true;
        state.fired_while_adding.clear();
    }
    if (replaced)
        remove_watch(state.bus, *replaced);

    Result<VariantPtr> reply =
        call_method(state.bus, mutter_idle_monitor, "AddUserActiveWatch", nullptr, "(u)", call_timeout_ms);

    std::lock_guard guard(state.lock);
    state.adding = false;
    std::vector<guint32> fired = std::exchange(state.fired_while_adding, {});
    if (!reply)
        return make_error(reply.error());
    guint32 id = 0;
    g_variant_get(reply->get(), "(u)", &id);

    const bool superseded = state.generation != watch;
    const bool fired_already = std::find(fired.begin(), fired.end(), id) != fired.end();
    if (superseded || fired_already) {
        // A cancel() that came meanwhile removes the new watch as well.
        remove_watch(state.bus, id);
        if (!superseded)
            schedule_early_firing(m_state, watch);
        return watch;
    }
    state.armed_id = id;
    state.armed_watch = watch;
    return watch;
}

void MutterUserActiveWatch::cancel() {
    std::optional<guint32> armed;
    {
        std::lock_guard guard(m_state->lock);
        ++m_state->generation;
        armed = std::exchange(m_state->armed_id, std::nullopt);
    }
    if (armed)
        remove_watch(m_state->bus, *armed);
}

} // namespace velmora
