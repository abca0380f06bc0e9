#include "system/screen_off_lock.h"

#include "core/json.h"

#include <utility>

namespace velmora {

namespace {

// The lock whose decider call the current thread is inside, if any. A switch-off made from there runs on
// the watcher's own thread, which must not wait for its own end.
thread_local const ScreenOffLock* t_deciding = nullptr;

class DecidingScope {
public:
    explicit DecidingScope(const ScreenOffLock* lock) : m_outer(t_deciding) { t_deciding = lock; }
    ~DecidingScope() { t_deciding = m_outer; }
    DecidingScope(const DecidingScope&) = delete;
    DecidingScope& operator=(const DecidingScope&) = delete;

private:
    const ScreenOffLock* m_outer;
};

// A stored time later than now (the clock was set back) counts as no time passed.
std::uint64_t elapsed_ms(std::uint64_t now, std::uint64_t since) {
    return now > since ? now - since : 0;
}

constexpr std::uint64_t whole_ms(std::chrono::milliseconds duration) {
    return static_cast<std::uint64_t>(duration.count());
}

} // namespace

ScreenOffLock::ScreenOffLock(ScreenOffPorts ports)
    : m_ports(ports), m_active(std::make_shared<std::atomic<bool>>(false)) {}

ScreenOffLock::~ScreenOffLock() {
    static_cast<void>(screen_off_lock_off());
    join_retired_watchers();
}

bool ScreenOffLock::screen_off_lock_on() {
    join_retired_watchers();
    std::lock_guard guard(m_switch);
    if (m_active->load())
        return false;
    // A lock whose display stays lit would only show its banner over a bright screen.
    if (!m_ports.display.check_available())
        return false;
    // The times come before the flag, so that a decision that sees the lock on never measures from an
    // earlier activation.
    const std::uint64_t now = now_ms();
    m_activated_ms.store(now);
    m_last_re_off_ms.store(now);
    m_active->store(true);

    // A switch-off always takes the watcher away, so there is none left from an earlier activation here.
    // Without a watcher the lock stays on and ends through the commands or the tray.
    if (auto watch = m_ports.hooks.start(*this))
        m_watch = std::move(watch).value();
    m_ports.events.emit(screen_off_lock_event, Json(true));

    // The display goes dark only after the click or key that switched the lock on has been let go, or the
    // release itself would wake it again.
    Status started = m_ports.threads.start_detached(
        [active = m_active, &display = m_ports.display, &sleeper = m_ports.sleeper] {
            sleeper.sleep_for(display_off_delay);
            if (active->load())
                static_cast<void>(display.turn_off());
        });
    // Without a thread the display goes dark at once, rather than never.
    if (!started)
        static_cast<void>(m_ports.display.turn_off());
    return true;
}

bool ScreenOffLock::screen_off_lock_off() {
    std::unique_ptr<InputWatch> stopped;
    {
        std::lock_guard guard(m_switch);
        if (!m_active->exchange(false))
            return false;
        static_cast<void>(m_ports.display.turn_on());
        m_ports.presence.require_display();
        m_ports.presence.nudge_pointer();
        stopped = std::move(m_watch);
        if (stopped)
            stopped->request_stop();
        m_ports.events.emit(screen_off_lock_event, Json(false));
    }
    if (stopped && t_deciding == this) {
        std::lock_guard guard(m_retired_lock);
        m_retired.push_back(std::move(stopped));
    }
    // Otherwise the watcher is waited for here, outside the switch lock: it may be inside a decision that
    // is about to switch off too.
    stopped.reset();
    return true;
}

Result<bool> ScreenOffLock::switch_on() {
    if (screen_off_lock_active())
        return true;
    if (Status available = check_available(); !available)
        return make_error(available.error());
    static_cast<void>(screen_off_lock_on());
    return screen_off_lock_active();
}

Result<bool> ScreenOffLock::toggle() {
    if (screen_off_lock_active()) {
        static_cast<void>(screen_off_lock_off());
        return false;
    }
    return switch_on();
}

InputVerdict ScreenOffLock::on_pointer(PointerInput input) {
    DecidingScope scope(this);
    if (!m_active->load())
        return InputVerdict::pass;
    switch (input) {
    case PointerInput::button_press:
        return on_press();
    case PointerInput::motion:
    case PointerInput::vertical_wheel:
        // The movement itself still reaches the windows.
        re_off();
        return InputVerdict::pass;
    case PointerInput::horizontal_wheel:
    case PointerInput::button_release:
        break;
    }
    return InputVerdict::pass;
}

InputVerdict ScreenOffLock::on_key(KeyInput input) {
    DecidingScope scope(this);
    if (!m_active->load() || input != KeyInput::press)
        return InputVerdict::pass;
    return on_press();
}

std::optional<std::chrono::milliseconds> ScreenOffLock::until_presses_swallowed() const {
    if (!m_active->load())
        return std::nullopt;
    const std::uint64_t elapsed = elapsed_ms(now_ms(), m_activated_ms.load());
    if (elapsed > whole_ms(grace))
        return std::chrono::milliseconds{0};
    return std::chrono::milliseconds{static_cast<std::int64_t>(whole_ms(grace) + 1 - elapsed)};
}

std::uint64_t ScreenOffLock::now_ms() const {
    const auto since_1970 =
        std::chrono::floor<std::chrono::milliseconds>(m_ports.clock.now()).time_since_epoch().count();
    return since_1970 > 0 ? static_cast<std::uint64_t>(since_1970) : 0;
}

InputVerdict ScreenOffLock::on_press() {
    if (elapsed_ms(now_ms(), m_activated_ms.load()) <= whole_ms(grace))
        return InputVerdict::pass;
    // Swallowed even when another thread has switched the lock off a moment earlier: the press was meant to
    // end the lock, not to reach a window.
    static_cast<void>(screen_off_lock_off());
    return InputVerdict::swallow;
}

void ScreenOffLock::re_off() {
    const std::uint64_t now = now_ms();
    std::uint64_t last = m_last_re_off_ms.load();
    if (elapsed_ms(now, last) < whole_ms(re_off_interval))
        return;
    // Of two events at the same moment only the one that moves the time on sends the command.
    if (!m_last_re_off_ms.compare_exchange_strong(last, now))
        return;
    static_cast<void>(m_ports.display.turn_off());
}

void ScreenOffLock::join_retired_watchers() {
    std::vector<std::unique_ptr<InputWatch>> retired;
    {
        std::lock_guard guard(m_retired_lock);
        retired.swap(m_retired);
    }
    // Each ends on its own once it has left the decision that stopped it; destroying it waits for that.
}

} // namespace velmora
