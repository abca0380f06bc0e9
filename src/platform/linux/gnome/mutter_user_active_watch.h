#pragma once

// One-shot watches for the user's next input on mutter's core idle monitor (org.gnome.Mutter.IdleMonitor
// AddUserActiveWatch, its WatchFired signal and RemoveWatch, on the session bus).

#include "core/result.h"

#include <cstdint>
#include <functional>
#include <gio/gio.h>
#include <memory>

namespace velmora {

// At most one watch is armed at a time. Mutter reports a watch only once, when the next key press or pointer
// event after it was added arrives.
//
// The WatchFired signal is subscribed when this object is made, so GDBus delivers it, and `on_input` runs, on
// the thread-default main context of the thread that made the object (the program makes it on its GTK main
// thread); nothing fires while that context is not iterated. The object must be destroyed on that thread too.
// arm() and cancel() may be called from any thread.
class MutterUserActiveWatch {
public:
    // Runs on the subscribing context once the armed watch has fired and been removed, with the number that
    // arm() returned for it. It never starts for a watch that was cancelled, or replaced by a later arm(),
    // before its signal was handled, nor after the object is gone.
    using Callback = std::function<void(std::uint64_t watch)>;

    // `session_bus` is the user's session bus, of which a reference is kept; with null, arm() fails.
    MutterUserActiveWatch(GDBusConnection* session_bus, Callback on_input);
    // Removes a watch still armed.
    ~MutterUserActiveWatch();
    MutterUserActiveWatch(const MutterUserActiveWatch&) = delete;
    MutterUserActiveWatch& operator=(const MutterUserActiveWatch&) = delete;

    // Asks mutter for a new watch, after removing one still armed. The number identifies the watch to the
    // callback; the error is mutter's or the bus's text.
    Result<std::uint64_t> arm();
    // Removes the armed watch, if any.
    void cancel();

    struct State;

private:
    std::shared_ptr<State> m_state;
    guint m_subscription = 0;
};

} // namespace velmora
