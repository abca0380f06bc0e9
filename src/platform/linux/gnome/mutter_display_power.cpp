// Display power through GNOME's display configuration (org.gnome.Mutter.DisplayConfig PowerSaveMode on the
// session bus), woken by a user-active watch of mutter's idle monitor.

#include "platform/linux/gnome/mutter_display_power.h"

#include "platform/linux/gnome/mutter_names.h"
#include "platform/linux/gnome/session_bus_call.h"

#include <string>

namespace velmora {

namespace {

constexpr const char* power_save_mode = "PowerSaveMode";

} // namespace

MutterDisplayPower::MutterDisplayPower(GDBusConnection* session_bus)
    : m_bus(session_bus != nullptr ? G_DBUS_CONNECTION(g_object_ref(session_bus)) : nullptr),
      m_watch(session_bus, [this](std::uint64_t watch) { wake_after_input(watch); }) {}

MutterDisplayPower::~MutterDisplayPower() {
    if (m_bus != nullptr)
        g_object_unref(m_bus);
}

Status MutterDisplayPower::check_available() {
    Result<VariantPtr> mode = get_property(m_bus, mutter_display_config, power_save_mode, call_timeout_ms);
    if (!mode)
        return make_error("GNOME's display configuration cannot be reached: " + mode.error());
    if (!g_variant_is_of_type(mode->get(), G_VARIANT_TYPE_INT32))
        return make_error("GNOME's display configuration reports its power save mode in an unknown form");
    if (g_variant_get_int32(mode->get()) == mode_unsupported)
        return make_error("GNOME's display configuration cannot switch this display off");
    return Status::success();
}

Status MutterDisplayPower::turn_off() {
    std::lock_guard guard(m_lock);
    m_waking_watch.reset();
    m_watch.cancel();
    return set_mode(mode_off);
}

Status MutterDisplayPower::turn_on() {
    std::lock_guard guard(m_lock);
    m_waking_watch.reset();
    m_watch.cancel();
    return set_mode(mode_on);
}

Status MutterDisplayPower::turn_off_until_input() {
    std::lock_guard guard(m_lock);
    m_waking_watch.reset();
    // Off before the watch: input that comes in between (the release of the click that asked for this) must
    // not count as the input that wakes the display.
    if (Status off = set_mode(mode_off); !off) {
        m_watch.cancel();
        return off;
    }
    Result<std::uint64_t> watch = m_watch.arm();
    if (!watch) {
        static_cast<void>(set_mode(mode_on));
        return make_error("GNOME's idle monitor cannot watch for input: " + watch.error());
    }
    m_waking_watch = *watch;
    return Status::success();
}

void MutterDisplayPower::wake_after_input(std::uint64_t watch) {
    std::lock_guard guard(m_lock);
    if (m_waking_watch != watch)
        return;
    m_waking_watch.reset();
    // Nobody waits for this answer: should it fail, the user's next turn_on is the remedy either way.
    static_cast<void>(set_mode(mode_on));
}

Status MutterDisplayPower::set_mode(std::int32_t mode) {
    Status set = set_property(m_bus, mutter_display_config, power_save_mode, g_variant_new_int32(mode),
                              call_timeout_ms);
    if (!set)
        return make_error("GNOME's display configuration refused to switch the display " +
                          std::string(mode == mode_on ? "on" : "off") + ": " + set.error());
    return Status::success();
}

} // namespace velmora
