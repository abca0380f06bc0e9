#pragma once

// The screen-off lock ("Smart Screen Off"): once on, the display goes dark a quarter of a second later and
// stays dark until the next mouse click or key press, which ends the lock and is swallowed. Pointer motion
// and the vertical wheel turn the display off again, at most every 300 ms. The decisions are portable; the
// platform's input watcher only reports events and carries out the verdicts.

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/event_sink.h"
#include "platform/input_hooks.h"
#include "system/detached_thread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace velmora {

inline constexpr std::string_view screen_off_lock_event = "screen-off-lock-changed";

struct ScreenOffPorts {
    const Clock& clock;
    EventSink& events;
    Display& display;
    InputHooks& hooks;
    UserPresence& presence;
    // The display-off thread of each switch-on; it refers to the ports above, which outlive the lock.
    ThreadStarter& threads;
    Sleeper& sleeper;
};

class ScreenOffLock final : public InputDecider {
public:
    static constexpr std::chrono::milliseconds display_off_delay{250};
    // Presses up to this long after switching on reach the windows and leave the lock on.
    static constexpr std::chrono::milliseconds grace{400};
    static constexpr std::chrono::milliseconds re_off_interval{300};

    explicit ScreenOffLock(ScreenOffPorts ports);
    // Switches the lock off when it is on and waits until every watcher has ended.
    ~ScreenOffLock() override;
    ScreenOffLock(const ScreenOffLock&) = delete;
    ScreenOffLock& operator=(const ScreenOffLock&) = delete;

    // True when this call switched the lock on (it was off), with the event true. A watcher that cannot
    // start leaves the lock on all the same; it can then be ended only by the commands and the tray. Where
    // the display cannot be switched off (check_available), the lock stays off and this returns false.
    bool screen_off_lock_on();
    // Whether the lock can be switched on here: the display's own answer.
    Status check_available() { return m_ports.display.check_available(); }
    // Switches on, or refuses with check_available's text when the display cannot be switched off; true
    // when the lock is on afterwards (it may have been on already).
    Result<bool> switch_on();
    // True when this call switched the lock off (it was on): display on, pointer nudge, watcher stopped,
    // event false. Any thread may call it, a watcher from inside its decider call included.
    bool screen_off_lock_off();
    bool screen_off_lock_active() const { return m_active->load(); }
    // Switches off when on, on when off; returns the new state, or switch_on's refusal.
    Result<bool> toggle();

    InputVerdict on_pointer(PointerInput input) override;
    InputVerdict on_key(KeyInput input) override;
    std::optional<std::chrono::milliseconds> until_presses_swallowed() const override;

private:
    std::uint64_t now_ms() const;
    // A press more than the grace after switching on ends the lock and is swallowed.
    InputVerdict on_press();
    void re_off();
    void join_retired_watchers();

    ScreenOffPorts m_ports;
    // Shared with the display-off threads, which may still wake after the lock is gone.
    std::shared_ptr<std::atomic<bool>> m_active;
    // Milliseconds since 1970.
    std::atomic<std::uint64_t> m_activated_ms{0};
    std::atomic<std::uint64_t> m_last_re_off_ms{0};

    // Held through each whole switch-on and switch-off, so the events go out in the order of the changes
    // and a switch-off never misses the watcher of the switch-on before it. Never held while waiting for a
    // watcher: a watcher may be waiting for it to switch the lock off.
    std::mutex m_switch;
    std::unique_ptr<InputWatch> m_watch;

    // Watchers stopped from their own thread, which cannot wait for itself to end; the next switch-on or the
    // destructor waits for them.
    std::mutex m_retired_lock;
    std::vector<std::unique_ptr<InputWatch>> m_retired;
};

} // namespace velmora
