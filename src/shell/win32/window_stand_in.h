#pragma once

// What the Windows program has in place of its window "main" and its page until the WebView2 window exists.

#include "platform/event_sink.h"
#include "platform/window.h"

namespace velmora {

// There is no window "main" yet, and every operation says so with an error. The callers treat that as the
// window's absence, which they all handle: the tray's show and toggle routines, the setup routine and a
// second launch skip their window steps, and the program keeps running from its tray. An operation that
// pretended to succeed would tell them a window was shown that nobody can see.
class AbsentMainWindow final : public MainWindow {
public:
    Status show() override { return absent(); }
    Status hide() override { return absent(); }
    Status unminimize() override { return absent(); }
    Status minimize() override { return absent(); }
    Status focus() override { return absent(); }
    Status start_drag() override { return absent(); }
    Status close() override { return absent(); }
    Status set_always_on_top(bool) override { return absent(); }
    Result<bool> is_visible() override { return absent(); }
    Result<bool> is_minimized() override { return absent(); }
    Result<bool> is_focused() override { return absent(); }

private:
    static Error absent() { return make_error("the window \"main\" does not exist"); }
};

// Events for the page, which does not exist yet: every one is dropped, as events are when no page listens.
class DiscardingEventSink final : public EventSink {
public:
    void emit(std::string_view, const Json&) override {}
};

} // namespace velmora
