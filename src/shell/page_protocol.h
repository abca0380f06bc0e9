#pragma once

// The page's channel to the program, whichever window carries it: reading a call from the page, running its
// command on the command queue, answering it, the per-load key, and the events for the page, held while no
// page listens. The window's host only carries texts between the page and this code, on the window's thread.

#include "core/json.h"
#include "core/result.h"
#include "platform/event_sink.h"
#include "platform/window.h"
#include "shell/command_queue.h"
#include "shell/command_table.h"
#include "shell/held_events.h"
#include "shell/page_startup.h"

#include <functional>
#include <string>
#include <string_view>

namespace velmora {

// Runs a job on the window's thread, from any thread, in the order posted. Jobs posted once the window's loop
// has ended may be dropped.
using PostToWindow = std::function<void(std::function<void()>)>;

// A fresh key for the calls of one page load.
using PageKeySource = std::function<std::string()>;

// 128 random bits as 32 hexadecimal digits.
std::string random_page_key();

// Events for the page. While no page listens (no page, a page that is loading, a window whose page was let
// go) events are held (see HeldEvents) and handed to the next page once it listens.
class PageEvents final : public EventSink {
public:
    // Window thread: hands one event to the page's listeners, with its payload as compact JSON.
    using Deliver = std::function<void(const std::string& event, const std::string& payload)>;

    PageEvents(PostToWindow post, Deliver deliver);

    // Any thread. The payload is written out here and handed on on the window's thread.
    void emit(std::string_view event, const Json& payload) override;

    // Window thread: a new document of the page is loading; its listeners are not there yet.
    void page_loading();
    // Window thread: the page has made its first call, so its listeners are in place (the page registers them
    // in the same script run that makes its first call): the held events are handed to it now.
    void page_listening();
    // Window thread: there is no page any more.
    void page_gone();
    // Window thread: the page takes no events for now (a suspended page in a hidden window); they are held
    // until resume, which hands them on if the page listens.
    void pause();
    void resume();
    // Window thread: `observe` sees every event from now on, whether the page gets it or it is held.
    void observe_all(Deliver observe);

private:
    void deliver(std::string event, std::string payload);
    void hand_over_held();

    PostToWindow m_post;
    Deliver m_deliver;
    // Window thread only.
    Deliver m_observe;
    bool m_listening = false;
    bool m_paused = false;
    HeldEvents<std::string> m_held; // JSON payloads by event name
};

// What the page reports about itself, for the host to act on; called on the window's thread.
struct PageReports {
    // The page's first state is ready to be seen.
    std::function<void()> ready;
    // The page's theme, when it starts and after every change.
    std::function<void(PageTheme)> theme;
};

// Calls from the page. A call is a JSON object carrying the key handed to this load's bridge and either a
// command ({"invoke": name, "args": ...}) or one of the host's own window operations ({"window": operation});
// it may carry an "id", which the answer hands back. Only our own start page may call: the host says whether
// the sender is the top document of our start page, and a call from anywhere else, or without this load's
// key (a frame, a script going around the bridge), is refused before a command is looked at.
class PageCalls {
public:
    // Window thread: the outcome of one call, with the call's "id" (null when it had none).
    using Answer = std::function<void(const Json& id, const Result<Json>& outcome)>;

    PageCalls(CommandTable& commands, CommandQueue& queue, MainWindow& window, PageEvents& events,
              PostToWindow post, PageReports reports, PageKeySource new_key = random_page_key);

    // Window thread, before a document of the page exists: a new key for the calls of this load, and events
    // held until it listens. Returns `bridge_source` with `startup_record` and the key written in its marker
    // (see bridge_with_startup).
    Result<std::string> begin_load(std::string_view bridge_source, Json startup_record);
    // Window thread: the page is gone; calls are refused until the next load.
    void end_page();

    // Window thread: one message from the page as its text. `answer` runs once, on the window thread: at once
    // for a refused call and a window operation, after its command has run on the command queue otherwise.
    void receive(std::string_view message, bool from_own_page, Answer answer);

private:
    void run_command(std::string name, Json args, Json id, Answer answer);
    Result<Json> run_window_operation(const std::string& operation, const Json& call);

    CommandTable& m_commands;
    CommandQueue& m_queue;
    MainWindow& m_window;
    PageEvents& m_events;
    PostToWindow m_post;
    PageReports m_reports;
    PageKeySource m_new_key;
    // Window thread only. Empty while there is no page.
    std::string m_page_key;
};

// The texts refused calls answer.
inline constexpr std::string_view k_call_refused = "commands are only accepted from the program's own page";
inline constexpr std::string_view k_call_malformed = "malformed call";

// The WebView2 form of the messages to the page (PostWebMessageAsJson): an answer {"id": id, "ok": result} or
// {"id": id, "error": text}, and an event {"event": name, "payload": payload}. `payload` is compact JSON.
std::string web_message_answer(const Json& id, const Result<Json>& outcome);
std::string web_message_event(std::string_view event, std::string_view payload);

} // namespace velmora
