// X11 XInput2 raw input events on the root window, and active grabs of the pointer and the keyboard (Xlib).

#include "platform/linux/x11/xinput_watcher.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <array>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
// Xlib's macro for int would replace velmora::Status in the rest of this file.
#undef Status

namespace velmora {

namespace {

// How soon a grab that another client's grab refused is tried again.
constexpr int grab_retry_ms = 100;

struct DisplayClose {
    void operator()(::Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<::Display, DisplayClose>;

// Both ends of a pipe whose only use is to end the watcher's wait at once.
struct WakePipe {
    int read_end = -1;
    int write_end = -1;
};

Result<WakePipe> open_wake_pipe() {
    std::array<int, 2> ends{-1, -1};
    if (pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0)
        return make_error("Cannot create a pipe: " + std::generic_category().message(errno));
    return WakePipe{ends[0], ends[1]};
}

void set_mask_bit(std::array<unsigned char, XIMaskLen(XI_LASTEVENT)>& mask, int event) {
    mask[static_cast<std::size_t>(event >> 3)] |= static_cast<unsigned char>(1u << (event & 7));
}

// Valuators 0 and 1 are the pointer's x and y axes; a raw motion that moves neither only turns a scroll axis,
// and that turn also arrives as a press of a wheel button (4 to 7), which is what is judged.
bool moves_pointer(const XIRawEvent& raw) {
    return raw.valuators.mask_len > 0 && (raw.valuators.mask[0] & 0x03) != 0;
}

PointerInput classify_button(int button) {
    switch (button) {
    case 4:
    case 5:
        return PointerInput::vertical_wheel;
    case 6:
    case 7:
        return PointerInput::horizontal_wheel;
    default:
        return PointerInput::button_press;
    }
}

class XInputWatch final : public InputWatch {
public:
    XInputWatch(DisplayPtr display, int xi_opcode, WakePipe wake, InputDecider& decider)
        : m_display(std::move(display)), m_xi_opcode(xi_opcode), m_wake(wake), m_decider(decider) {}

    ~XInputWatch() override {
        request_stop();
        if (m_thread.joinable())
            m_thread.join();
        close(m_wake.read_end);
        close(m_wake.write_end);
    }

    XInputWatch(const XInputWatch&) = delete;
    XInputWatch& operator=(const XInputWatch&) = delete;

    // The thread is started last, once every member it reads exists. Errors are returned, not thrown.
    Status start_thread() {
        try {
            m_thread = std::thread([this] { run(); });
            return Status::success();
        } catch (const std::system_error& error) {
            return make_error(std::string("Could not start the input watcher's thread: ") + error.what());
        }
    }

    void request_stop() override {
        if (m_stop.exchange(true))
            return;
        // A full pipe already holds a wake-up, so a failed write loses nothing.
        const char byte = 1;
        static_cast<void>(write(m_wake.write_end, &byte, 1));
    }

private:
    void run() {
        ::Display* display = m_display.get();
        while (!m_stop.load()) {
            while (!m_stop.load() && XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                XGenericEventCookie& cookie = event.xcookie;
                if (cookie.type == GenericEvent && cookie.extension == m_xi_opcode) {
                    if (XGetEventData(display, &cookie)) {
                        report_raw(cookie);
                        XFreeEventData(display, &cookie);
                    }
                } else {
                    report_grabbed(event);
                }
            }
            if (m_stop.load())
                break;
            wait_for_events(grab_when_due());
        }
        // Closing the connection would drop the grabs too; releasing them first frees the devices before
        // the thread has been joined.
        if (m_pointer_grabbed)
            XUngrabPointer(display, CurrentTime);
        if (m_keyboard_grabbed)
            XUngrabKeyboard(display, CurrentTime);
        XSync(display, False);
    }

    // Each event arrives one way only. Before a device is grabbed, the server sends its raw events; once
    // this watcher holds the grab, the server sends the grabbing client the device's core events instead, and
    // no raw ones. The verdicts need no action here: the grabs, once held, already keep every event of their
    // device from the windows.
    void report_raw(const XGenericEventCookie& cookie) {
        const auto& raw = *static_cast<const XIRawEvent*>(cookie.data);
        switch (cookie.evtype) {
        case XI_RawMotion:
            if (!m_pointer_grabbed && moves_pointer(raw))
                static_cast<void>(m_decider.on_pointer(PointerInput::motion));
            break;
        case XI_RawButtonPress:
            if (!m_pointer_grabbed)
                static_cast<void>(m_decider.on_pointer(classify_button(raw.detail)));
            break;
        case XI_RawKeyPress:
            if (!m_keyboard_grabbed)
                static_cast<void>(m_decider.on_key(KeyInput::press));
            break;
        default:
            break;
        }
    }

    void report_grabbed(const XEvent& event) {
        switch (event.type) {
        case MotionNotify:
            static_cast<void>(m_decider.on_pointer(PointerInput::motion));
            break;
        case ButtonPress:
            static_cast<void>(m_decider.on_pointer(classify_button(static_cast<int>(event.xbutton.button))));
            break;
        case KeyPress:
            static_cast<void>(m_decider.on_key(KeyInput::press));
            break;
        default:
            break;
        }
    }

    // Takes the grabs once the decider says presses are swallowed; returns how long to wait at most before
    // asking again (-1: until an event or the stop request).
    int grab_when_due() {
        if (m_pointer_grabbed && m_keyboard_grabbed)
            return -1;
        const auto until = m_decider.until_presses_swallowed();
        if (!until)
            return -1;
        if (until->count() > 0)
            return static_cast<int>(until->count());
        ::Display* display = m_display.get();
        const Window root = DefaultRootWindow(display);
        if (!m_pointer_grabbed)
            m_pointer_grabbed = XGrabPointer(display, root, False, ButtonPressMask | PointerMotionMask,
                                             GrabModeAsync, GrabModeAsync, 0, 0, CurrentTime) == GrabSuccess;
        if (!m_keyboard_grabbed)
            m_keyboard_grabbed =
                XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
        return m_pointer_grabbed && m_keyboard_grabbed ? -1 : grab_retry_ms;
    }

    void wait_for_events(int timeout_ms) {
        ::Display* display = m_display.get();
        XFlush(display);
        std::array<pollfd, 2> waits{pollfd{ConnectionNumber(display), POLLIN, 0},
                                    pollfd{m_wake.read_end, POLLIN, 0}};
        // An interrupted wait simply comes round again.
        static_cast<void>(poll(waits.data(), waits.size(), timeout_ms));
    }

    DisplayPtr m_display;
    int m_xi_opcode;
    WakePipe m_wake;
    InputDecider& m_decider;
    std::atomic<bool> m_stop{false};
    // Used by the watcher's thread alone.
    bool m_pointer_grabbed = false;
    bool m_keyboard_grabbed = false;
    std::thread m_thread;
};

} // namespace

XInputWatcher::XInputWatcher(std::string display_name) : m_display_name(std::move(display_name)) {}

Result<std::unique_ptr<InputWatch>> XInputWatcher::start(InputDecider& decider) {
    const char* requested = m_display_name.empty() ? nullptr : m_display_name.c_str();
    DisplayPtr display(XOpenDisplay(requested));
    if (!display)
        return make_error("Cannot open the X display \"" + std::string(XDisplayName(requested)) + "\"");

    int xi_opcode = 0;
    int event_base = 0;
    int error_base = 0;
    if (!XQueryExtension(display.get(), "XInputExtension", &xi_opcode, &event_base, &error_base))
        return make_error("The X server does not support XInput");
    // From version 2.1 on, raw events keep coming while another client grabs a device.
    int major = 2;
    int minor = 2;
    if (XIQueryVersion(display.get(), &major, &minor) != Success)
        return make_error("The X server does not support XInput 2.2");

    // Master devices only: each event of a physical device would otherwise come twice.
    std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
    set_mask_bit(bits, XI_RawMotion);
    set_mask_bit(bits, XI_RawButtonPress);
    set_mask_bit(bits, XI_RawKeyPress);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
    XISelectEvents(display.get(), DefaultRootWindow(display.get()), &mask, 1);
    XSync(display.get(), False);

    Result<WakePipe> wake = open_wake_pipe();
    if (!wake)
        return make_error(wake.error());
    auto watch = std::make_unique<XInputWatch>(std::move(display), xi_opcode, *wake, decider);
    Status started = watch->start_thread();
    if (!started)
        return make_error(started.error());
    return std::unique_ptr<InputWatch>(std::move(watch));
}

} // namespace velmora
