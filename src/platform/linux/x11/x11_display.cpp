// X11 DPMS (the DPMS extension through libXext): the monitor forced off and on.

#include "platform/linux/x11/x11_display.h"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <utility>
// Xlib's macro for int would replace velmora::Status in the rest of this file.
#undef Status

namespace velmora {

namespace {

struct DisplayClose {
    void operator()(::Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<::Display, DisplayClose>;

// A connection to a server that has checked to drive the monitor's power levels: every request made on it is
// valid for such a server (an X error would go to the process-wide handler, which by default ends the
// program).
class XlibDpmsConnection final : public DpmsConnection {
public:
    explicit XlibDpmsConnection(DisplayPtr display) : m_display(std::move(display)) {}

    Result<DpmsInfo> info() override {
        CARD16 level = 0;
        BOOL enabled = False;
        if (!DPMSInfo(m_display.get(), &level, &enabled))
            return make_error("The X server does not report its DPMS state");
        CARD16 standby = 0;
        CARD16 suspend = 0;
        CARD16 off = 0;
        DPMSGetTimeouts(m_display.get(), &standby, &suspend, &off);
        return DpmsInfo{enabled != False, level == DPMSModeOn, DpmsTimeouts{standby, suspend, off}};
    }
    void enable() override { DPMSEnable(m_display.get()); }
    void disable() override { DPMSDisable(m_display.get()); }
    void set_timeouts(const DpmsTimeouts& timeouts) override {
        DPMSSetTimeouts(m_display.get(), static_cast<CARD16>(timeouts.standby),
                        static_cast<CARD16>(timeouts.suspend), static_cast<CARD16>(timeouts.off));
    }
    void force_off() override { DPMSForceLevel(m_display.get(), DPMSModeOff); }
    void force_on() override { DPMSForceLevel(m_display.get(), DPMSModeOn); }
    void sync() override { XSync(m_display.get(), False); }

private:
    DisplayPtr m_display;
};

} // namespace

DpmsOpener xlib_dpms_opener(std::optional<std::string> display_name) {
    return [name = std::move(display_name)]() -> Result<std::unique_ptr<DpmsConnection>> {
        const char* requested = name ? name->c_str() : nullptr;
        DisplayPtr display(XOpenDisplay(requested));
        if (!display)
            return make_error("Cannot open the X display \"" + std::string(XDisplayName(requested)) + "\"");
        int event_base = 0;
        int error_base = 0;
        if (!DPMSQueryExtension(display.get(), &event_base, &error_base) || !DPMSCapable(display.get()))
            return make_error("The X server does not support DPMS");
        return std::unique_ptr<DpmsConnection>(std::make_unique<XlibDpmsConnection>(std::move(display)));
    };
}

X11Display::X11Display(std::optional<std::string> display_name)
    : X11Display(xlib_dpms_opener(std::move(display_name)), true) {}

X11Display::X11Display(DpmsOpener opener, bool watch) : m_opener(std::move(opener)), m_watch(watch) {}

X11Display::~X11Display() {
    {
        std::lock_guard guard(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_watcher.joinable())
        m_watcher.join();
}

Status X11Display::check_available() {
    Result<std::unique_ptr<DpmsConnection>> connection = m_opener();
    if (!connection)
        return make_error(connection.error());
    return Status::success();
}

Status X11Display::turn_off() {
    return force_off(false);
}

Status X11Display::turn_off_until_input() {
    return force_off(true);
}

Result<X11Display::Opened> X11Display::open() {
    Result<std::unique_ptr<DpmsConnection>> connection = m_opener();
    if (!connection)
        return make_error(connection.error());
    Result<DpmsInfo> info = (*connection)->info();
    if (!info)
        return make_error(info.error());
    return Opened{std::move(*connection), *info};
}

Status X11Display::force_off(bool watch_for_input) {
    Result<Opened> opened = open();
    if (!opened)
        return make_error(opened.error());
    DpmsConnection& server = *opened->connection;
    const DpmsInfo& info = opened->info;

    std::lock_guard guard(m_mutex);
    if (!info.enabled) {
        // Remembered once: a second call finds DPMS enabled by the first.
        if (!m_saved)
            m_saved = info.timeouts;
        server.set_timeouts({});
        server.enable();
    }
    server.force_off();
    server.sync();
    m_on_since.reset();
    m_restore_on_input = m_saved.has_value() && watch_for_input;
    if (m_restore_on_input) {
        start_watcher_locked();
        m_wake.notify_all();
    }
    return Status::success();
}

Status X11Display::turn_on() {
    Result<Opened> opened = open();
    if (!opened)
        return make_error(opened.error());
    DpmsConnection& server = *opened->connection;
    const DpmsInfo& info = opened->info;

    std::lock_guard guard(m_mutex);
    if (m_saved && info.enabled) {
        // Disabling forces the monitor on, as asked.
        restore_locked(server);
    } else if (info.enabled) {
        server.force_on();
    }
    // With DPMS disabled the server never powers the monitor down, so there is nothing to do then.
    m_saved.reset();
    m_restore_on_input = false;
    server.sync();
    return Status::success();
}

bool X11Display::restore_if_awake(std::chrono::steady_clock::time_point now) {
    std::lock_guard guard(m_mutex);
    if (!m_saved || !m_restore_on_input) {
        m_watch_connection.reset();
        return true;
    }
    if (!m_watch_connection) {
        Result<std::unique_ptr<DpmsConnection>> connection = m_opener();
        if (!connection)
            return false; // asked again at the next look
        m_watch_connection = std::move(*connection);
    }
    Result<DpmsInfo> info = m_watch_connection->info();
    if (!info) {
        m_watch_connection.reset();
        return false;
    }
    if (!info->enabled) {
        // Someone disabled it meanwhile: that is the user's setting now.
        m_saved.reset();
        m_restore_on_input = false;
    } else if (!info->on) {
        m_on_since.reset();
        return false;
    } else if (!m_on_since) {
        // On again, perhaps only between two of Smart Screen Off's re-offs: it has to stay on a while.
        m_on_since = now;
        return false;
    } else if (now - *m_on_since < restore_settle_time) {
        return false;
    } else {
        restore_locked(*m_watch_connection);
        m_watch_connection->sync();
    }
    m_watch_connection.reset();
    return true;
}

void X11Display::restore_locked(DpmsConnection& connection) {
    connection.disable();
    connection.set_timeouts(*m_saved);
    m_saved.reset();
    m_restore_on_input = false;
    m_on_since.reset();
}

void X11Display::start_watcher_locked() {
    if (!m_watch || m_watcher.joinable())
        return;
    m_watcher = std::thread([this] { watch(); });
}

void X11Display::watch() {
    // Runs until the program ends; it looks only while something is left to restore.
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (!m_restore_on_input) {
            m_wake.wait(lock, [this] { return m_stopping || m_restore_on_input; });
            continue;
        }
        m_wake.wait_for(lock, restore_poll_interval, [this] { return m_stopping; });
        if (m_stopping)
            break;
        lock.unlock();
        restore_if_awake(std::chrono::steady_clock::now());
        lock.lock();
    }
}

} // namespace velmora
