#pragma once

// Display power through GNOME's display configuration (org.gnome.Mutter.DisplayConfig PowerSaveMode on the
// session bus), woken by a user-active watch of mutter's idle monitor.

#include "platform/display.h"
#include "platform/linux/gnome/mutter_user_active_watch.h"

#include <cstdint>
#include <gio/gio.h>
#include <mutex>
#include <optional>

namespace velmora {

// PowerSaveMode is 0 with the outputs on and 3 with them off; -1 means the compositor cannot change it.
// Mutter keeps the outputs off until a client sets the mode back, whatever the user does, so the one-shot
// display-off action arms a user-active watch and switches the outputs on itself when it fires.
//
// Any thread may call the Display operations; each waits at most call_timeout_ms for each of its calls. The
// watch's signal arrives on the thread-default main context of the thread that made this object (the
// program's GTK main thread), which must be iterated; the object must be destroyed on that thread.
class MutterDisplayPower final : public Display {
public:
    static constexpr int call_timeout_ms = 5000;
    static constexpr std::int32_t mode_on = 0;
    static constexpr std::int32_t mode_off = 3;
    static constexpr std::int32_t mode_unsupported = -1;

    // `session_bus` is the user's session bus, of which a reference is kept; null makes every operation fail.
    explicit MutterDisplayPower(GDBusConnection* session_bus);
    ~MutterDisplayPower() override;
    MutterDisplayPower(const MutterDisplayPower&) = delete;
    MutterDisplayPower& operator=(const MutterDisplayPower&) = delete;

    // Succeeds when the display configuration answers and reports a power save mode it can change.
    Status check_available() override;
    // Both end a pending wait for input first, so the one-shot action's watch can never undo them.
    Status turn_off() override;
    Status turn_on() override;
    // Off, then a watch for the next input, which turns the display on and is removed. When the watch cannot
    // be added the display is turned on again and the error says why: mutter would otherwise leave it dark.
    Status turn_off_until_input() override;

private:
    void wake_after_input(std::uint64_t watch);
    Status set_mode(std::int32_t mode);

    GDBusConnection* m_bus;
    // Orders the operations with the watch's callback, so that the last request made is what holds.
    std::mutex m_lock;
    std::optional<std::uint64_t> m_waking_watch;
    // Last: destroyed first, so that no callback reaches the members above once they are gone.
    MutterUserActiveWatch m_watch;
};

} // namespace velmora
