#include "shell/page_protocol.h"

#include "core/utf8.h"

#include <cstdint>
#include <exception>
#include <random>
#include <utility>

namespace velmora {

std::string random_page_key() {
    // The standard library's device reads the system's random source (getrandom on Linux, rand_s on
    // Windows).
    std::random_device device;
    std::string key;
    static constexpr char digits[] = "0123456789abcdef";
    for (int word = 0; word < 4; ++word) {
        auto bits = static_cast<std::uint32_t>(device());
        for (int digit = 0; digit < 8; ++digit, bits >>= 4)
            key += digits[bits & 0x0f];
    }
    return key;
}

PageEvents::PageEvents(PostToWindow post, Deliver deliver)
    : m_post(std::move(post)), m_deliver(std::move(deliver)) {}

void PageEvents::emit(std::string_view event, const Json& payload) {
    m_post([this, name = std::string(event), text = to_compact_json(payload)]() mutable {
        deliver(std::move(name), std::move(text));
    });
}

void PageEvents::page_loading() {
    m_listening = false;
}

void PageEvents::page_listening() {
    if (m_listening)
        return;
    m_listening = true;
    hand_over_held();
}

void PageEvents::page_gone() {
    m_listening = false;
}

void PageEvents::pause() {
    m_paused = true;
}

void PageEvents::resume() {
    m_paused = false;
    hand_over_held();
}

void PageEvents::hand_over_held() {
    if (!m_listening || m_paused)
        return;
    for (const auto& [event, payload] : m_held.take())
        m_deliver(event, payload);
}

void PageEvents::observe_all(Deliver observe) {
    m_observe = std::move(observe);
}

void PageEvents::deliver(std::string event, std::string payload) {
    if (m_observe)
        m_observe(event, payload);
    if (m_listening && !m_paused) {
        m_deliver(event, payload);
        return;
    }
    m_held.hold(std::move(event), std::move(payload));
}

PageCalls::PageCalls(CommandTable& commands, CommandQueue& queue, MainWindow& window, PageEvents& events,
                     PostToWindow post, PageReports reports, PageKeySource new_key)
    : m_commands(commands), m_queue(queue), m_window(window), m_events(events), m_post(std::move(post)),
      m_reports(std::move(reports)), m_new_key(std::move(new_key)) {}

Result<std::string> PageCalls::begin_load(std::string_view bridge_source, Json startup_record) {
    m_events.page_loading();
    // Each load gets its own key; calls carrying another one, or none, are refused.
    m_page_key = m_new_key();
    startup_record["key"] = m_page_key;
    return bridge_with_startup(bridge_source, startup_record);
}

void PageCalls::end_page() {
    m_page_key.clear();
    m_events.page_gone();
}

void PageCalls::receive(std::string_view message, bool from_own_page, Answer answer) {
    const auto refuse = [&answer](const Json& id, std::string_view text) {
        answer(id, make_error(std::string(text)));
    };
    if (m_page_key.empty() || !from_own_page) {
        refuse(Json(), k_call_refused);
        return;
    }
    auto call = parse_json_strict(message);
    if (!call || !call->is_object()) {
        refuse(Json(), k_call_malformed);
        return;
    }
    Json id = call->value("id", Json());
    // Only the bridge that the host injected into the top frame knows the key: a call from a frame, or from a
    // script that went around the bridge, is refused.
    if (call->value("key", Json()) != Json(m_page_key)) {
        refuse(id, k_call_refused);
        return;
    }
    const Json name = call->value("invoke", Json());
    const Json operation = call->value("window", Json());
    if (!name.is_string() && !operation.is_string()) {
        refuse(id, k_call_malformed);
        return;
    }
    m_events.page_listening();
    if (name.is_string()) {
        // Moved, not copied: the arguments go to the command thread as the page sent them.
        Json args;
        if (auto found = call->find("args"); found != call->end())
            args = std::move(*found);
        run_command(name.get<std::string>(), std::move(args), std::move(id), std::move(answer));
    } else {
        answer(id, run_window_operation(operation.get<std::string>(), *call));
    }
}

void PageCalls::run_command(std::string name, Json args, Json id, Answer answer) {
    m_queue.submit([this, name = std::move(name), args = std::move(args), id = std::move(id),
                    answer = std::move(answer)]() mutable {
        Result<Json> outcome = [&]() -> Result<Json> {
            try {
                return m_commands.dispatch(name, args);
            } catch (const std::exception& error) {
                // Nothing may unwind out of the command thread; the page receives the text instead.
                return make_error(error.what());
            }
        }();
        m_post([id = std::move(id), answer = std::move(answer), outcome = std::move(outcome)] {
            answer(id, outcome);
        });
    });
}

Result<Json> PageCalls::run_window_operation(const std::string& operation, const Json& call) {
    // The host's own window operations run here on the window's thread, straight on the window.
    Status status = make_error("unknown window operation " + operation);
    if (operation == "start_drag") {
        status = m_window.start_drag();
    } else if (operation == "minimize") {
        status = m_window.minimize();
    } else if (operation == "close") {
        status = m_window.close();
    } else if (operation == "page_ready") {
        if (m_reports.ready)
            m_reports.ready();
        status = Status::success();
    } else if (operation == "background") {
        const Json name = call.value("theme", Json());
        const auto theme = name.is_string() ? page_theme_named(name.get<std::string>()) : std::nullopt;
        if (theme) {
            if (m_reports.theme)
                m_reports.theme(*theme);
            status = Status::success();
        } else {
            status = make_error("unknown theme " + to_compact_json(name));
        }
    }
    if (!status)
        return make_error(status.error());
    return Json();
}

std::string web_message_answer(const Json& id, const Result<Json>& outcome) {
    Json message = Json::object();
    message["id"] = id;
    if (outcome)
        message["ok"] = *outcome;
    else
        message["error"] = repair_utf8(outcome.error());
    return to_compact_json(message);
}

std::string web_message_event(std::string_view event, std::string_view payload) {
    // The payload is the program's own compact JSON; only the name is written out here.
    return R"({"event":)" + to_compact_json(Json(std::string(event))) + R"(,"payload":)" +
           std::string(payload) + "}";
}

} // namespace velmora
