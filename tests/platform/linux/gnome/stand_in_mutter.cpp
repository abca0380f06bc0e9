#include "platform/linux/gnome/stand_in_mutter.h"

#include <utility>

namespace velmora::testing {

namespace {

// GDBus checks replies against these types, so a changed argument here needs the matching format
// string in handle(): t goes with "(t)" and a guint64, u with "(u)".
constexpr const char* idle_monitor_xml = R"(<node>
  <interface name="org.gnome.Mutter.IdleMonitor">
    <method name="GetIdletime"><arg type="t" name="idletime" direction="out"/></method>
    <method name="AddUserActiveWatch"><arg type="u" name="id" direction="out"/></method>
    <method name="RemoveWatch"><arg type="u" name="id" direction="in"/></method>
    <signal name="WatchFired"><arg type="u" name="id"/></signal>
  </interface>
</node>)";

// The xml delimiter is needed because the type strings below contain a closing bracket followed by
// a quote, which would end a plain raw string.
constexpr const char* display_config_xml = R"xml(<node>
  <interface name="org.gnome.Mutter.DisplayConfig">
    <property name="PowerSaveMode" type="i" access="readwrite"/>
    <method name="GetCurrentState">
      <arg name="serial" direction="out" type="u"/>
      <arg name="monitors" direction="out" type="a((ssss)a(siiddada{sv})a{sv})"/>
      <arg name="logical_monitors" direction="out" type="a(iiduba(ssss)a{sv})"/>
      <arg name="properties" direction="out" type="a{sv}"/>
    </method>
  </interface>
</node>)xml";

// Replying uses up the invocation, so a caller must not answer it again afterwards.
void refuse(GDBusMethodInvocation* invocation) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "Refused");
}

} // namespace

// The callback holds this, so the object must stay at one address for as long as the service runs.
StandInIdleMonitor::StandInIdleMonitor(const PrivateBus& bus)
    : m_service(bus, "org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core", idle_monitor_xml,
                [this](const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation) {
                    handle(method, parameters, invocation);
                }) {}

StandInIdleMonitor::~StandInIdleMonitor() {
    // Gives calls still parked their one reply while m_service exists; dropped without it, their
    // invocations would leak.
    answer_held_calls();
}

void StandInIdleMonitor::set_idle_ms(std::uint64_t milliseconds) {
    std::lock_guard guard(m_lock);
    m_idle_ms = milliseconds;
}

// Affects calls that arrive from now on. Those already held stay held until answer_held_calls().
void StandInIdleMonitor::answer_get_idletime(Answer answer) {
    std::lock_guard guard(m_lock);
    m_get_idletime = answer;
}

void StandInIdleMonitor::answer_add_watch(Answer answer) {
    std::lock_guard guard(m_lock);
    m_add_watch = answer;
}

void StandInIdleMonitor::fire_before_add_watch_answers(bool fire) {
    std::lock_guard guard(m_lock);
    m_fire_before_answer = fire;
}

void StandInIdleMonitor::answer_held_calls() {
    std::vector<GDBusMethodInvocation*> held;
    std::uint64_t idle_ms = 0;
    {
        std::lock_guard guard(m_lock);
        // Emptying the list under the lock ensures that no invocation is answered twice. The
        // replies carry the idle time of this moment: a call held at 0 ms and released after
        // set_idle_ms(5000) answers 5000.
        held = std::exchange(m_held, {});
        idle_ms = m_idle_ms;
    }
    for (GDBusMethodInvocation* invocation : held)
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(t)", guint64{idle_ms}));
}

// Takes no lock because handle() calls it with m_lock held, and a std::mutex cannot be locked
// again by the same thread. The id is not checked, so a test can also fire one that was never
// handed out.
bool StandInIdleMonitor::fire(std::uint32_t watch_id) {
    return m_service.emit_signal("org.gnome.Mutter.IdleMonitor", "WatchFired",
                                 g_variant_new("(u)", watch_id));
}

// Returns a copy, which the caller can walk through while the service thread goes on recording.
std::vector<RecordedCall> StandInIdleMonitor::calls() const {
    std::lock_guard guard(m_lock);
    return m_calls;
}

std::vector<RecordedCall> StandInIdleMonitor::calls(const std::string& method) const {
    std::vector<RecordedCall> matching;
    for (const RecordedCall& call : calls())
        if (call.method == method)
            matching.push_back(call);
    return matching;
}

void StandInIdleMonitor::handle(const std::string& method, GVariant* parameters,
                                GDBusMethodInvocation* invocation) {
    // Held until the reply is sent. Calls are recorded before they are answered, so a client that
    // has its reply also finds the call in calls().
    std::lock_guard guard(m_lock);
    if (method == "GetIdletime") {
        // Recorded ahead of the choice of answer, so refused and held calls count too.
        m_calls.push_back({method, 0});
        if (m_get_idletime == Answer::with_error)
            refuse(invocation);
        else if (m_get_idletime == Answer::never)
            m_held.push_back(invocation);
        else
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(t)", guint64{m_idle_ms}));
    } else if (method == "AddUserActiveWatch") {
        // A refusal is recorded with 0 and uses up no id: after one refused call, the first
        // accepted watch still gets 41 and the next one 42.
        if (m_add_watch == Answer::with_error) {
            m_calls.push_back({method, 0});
            refuse(invocation);
            return;
        }
        const std::uint32_t id = m_next_watch_id++;
        m_calls.push_back({method, id});
        // The signal leaves ahead of the reply, so the caller meets a WatchFired for an id it has
        // not been told yet.
        if (m_fire_before_answer)
            fire(id);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    } else if (method == "RemoveWatch") {
        guint32 id = 0;
        g_variant_get(parameters, "(u)", &id);
        m_calls.push_back({method, id});
        // A null value sends the empty reply. Any id is accepted, whether or not it was handed
        // out.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                   method.c_str());
    }
}

StandInDisplayConfig::StandInDisplayConfig(const PrivateBus& bus)
    : m_service(bus, "org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig", display_config_xml,
                [this](const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation) {
                    handle(method, parameters, invocation);
                }) {}

// Changes the mode from outside the bus: modes_set() does not list it and so shows only what
// clients asked for.
void StandInDisplayConfig::set_mode(std::int32_t mode) {
    std::lock_guard guard(m_lock);
    m_mode = mode;
}

std::int32_t StandInDisplayConfig::mode() const {
    std::lock_guard guard(m_lock);
    return m_mode;
}

// Independent of refuse_set(), so a test can let reading fail while writing works, or the reverse.
void StandInDisplayConfig::refuse_get(bool refuse) {
    std::lock_guard guard(m_lock);
    m_refuse_get = refuse;
}

void StandInDisplayConfig::refuse_set(bool refuse) {
    std::lock_guard guard(m_lock);
    m_refuse_set = refuse;
}

void StandInDisplayConfig::set_monitors(std::vector<MonitorIdentity> monitors) {
    std::lock_guard guard(m_lock);
    m_monitors = std::move(monitors);
}

std::vector<std::int32_t> StandInDisplayConfig::modes_set() const {
    std::lock_guard guard(m_lock);
    return m_modes_set;
}

// GDBus hands property access to the method handler as org.freedesktop.DBus.Properties Get and Set, having
// checked the property's name, access and type against the introspection data.
void StandInDisplayConfig::handle(const std::string& method, GVariant* parameters,
                                  GDBusMethodInvocation* invocation) {
    std::lock_guard guard(m_lock);
    if (method == "Get") {
        if (m_refuse_get)
            refuse(invocation);
        else
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(v)", g_variant_new_int32(m_mode)));
    } else if (method == "Set") {
        GVariant* value = nullptr;
        // The format must cover interface, property and value. The null pointers skip the two
        // names, which need no check while PowerSaveMode is the only property declared. The value
        // comes with a reference of its own, released once it is read.
        g_variant_get(parameters, "(&s&sv)", nullptr, nullptr, &value);
        const std::int32_t mode = g_variant_get_int32(value);
        g_variant_unref(value);
        // Recorded before the refusal check: with mode 0, a refused Set of 1 leaves modes_set() at
        // {1} while Get still answers 0.
        m_modes_set.push_back(mode);
        if (m_refuse_set) {
            refuse(invocation);
            return;
        }
        m_mode = mode;
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (method == "GetCurrentState") {
        GVariantBuilder monitors;
        // The full type is given up front, so that the array is valid even without monitors. For
        // the same reason the empty arrays below name their element type: there is no element to
        // infer it from.
        g_variant_builder_init(&monitors, G_VARIANT_TYPE("a((ssss)a(siiddada{sv})a{sv})"));
        for (const MonitorIdentity& monitor : m_monitors)
            g_variant_builder_add(&monitors, "((ssss)@a(siiddada{sv})@a{sv})", monitor.connector.c_str(),
                                  monitor.vendor.c_str(), monitor.product.c_str(), monitor.serial.c_str(),
                                  g_variant_new_array(G_VARIANT_TYPE("(siiddada{sv})"), nullptr, 0),
                                  g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
        // All four values have to be present even when empty. The serial is 1 in every reply, also
        // after set_monitors().
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(u@a((ssss)a(siiddada{sv})a{sv})@a(iiduba(ssss)a{sv})@a{sv})", 1u,
                                      g_variant_builder_end(&monitors),
                                      g_variant_new_array(G_VARIANT_TYPE("(iiduba(ssss)a{sv})"), nullptr, 0),
                                      g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)));
    } else {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                   method.c_str());
    }
}

} // namespace velmora::testing
