// The WebKitGTK user script and script-message channel between the page and the command table.

#include "shell/gtk/page_bridge.h"

#include "core/utf8.h"
#include "shell/gtk/page_scheme.h"
#include "shell/page_startup.h"

#include <array>
#include <cstdio>
#include <exception>
#include <string>
#include <sys/random.h>
#include <utility>

namespace velmora {

namespace {

constexpr const char* k_channel = "velmora";
constexpr const char* k_bridge_resource = "/app/velmora/shell/bridge.js";
constexpr const char* k_refused = "commands are only accepted from the program's own page";
constexpr const char* k_malformed = "malformed call";

// Finishes one reply on the main thread and gives back the references taken when the call arrived. A result
// travels as its compact JSON text, which the bridge parses: WebKit's own transfer of an object value does
// not keep the order of its keys.
void answer(WebKitScriptMessageReply* reply, JSCContext* context, const Result<Json>& outcome) {
    if (outcome) {
        const std::string text = to_compact_json(*outcome);
        JSCValue* value = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    } else {
        // WebKit hands the page an empty object in place of a text that is not UTF-8.
        webkit_script_message_reply_return_error_message(reply, repair_utf8(outcome.error()).c_str());
    }
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
}

Result<Json> read_message(JSCValue* message) {
    if (!jsc_value_is_string(message))
        return make_error(k_malformed);
    char* text = jsc_value_to_string(message);
    auto parsed = parse_json_strict(text == nullptr ? "" : text);
    g_free(text);
    if (!parsed || !parsed->is_object())
        return make_error(k_malformed);
    return parsed;
}

// A fresh key for the calls of one page: 128 random bits as hex.
std::string new_page_key() {
    std::array<unsigned char, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0)
            continue; // only EINTR: the kernel's pool is always ready after boot
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string key;
    for (const unsigned char byte : bytes) {
        key += digits[byte >> 4];
        key += digits[byte & 0x0f];
    }
    return key;
}

} // namespace

PageBridge::PageBridge(CommandTable& commands, CommandQueue& queue, MainWindow& window,
                       const MainThread& main_thread, PageReports reports)
    : m_commands(commands), m_queue(queue), m_window(window), m_main_thread(main_thread),
      m_reports(std::move(reports)) {}

PageBridge::~PageBridge() {
    if (m_script != nullptr)
        webkit_user_script_unref(m_script);
}

void PageBridge::install(WebKitUserContentManager* content) {
    // The bridge is compiled into the program; it is always there.
    GBytes* bytes = g_resources_lookup_data(k_bridge_resource, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    g_assert(bytes != nullptr);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    m_bridge_source.assign(data, size);
    g_bytes_unref(bytes);
    m_content = content;

    g_signal_connect_data(content, "script-message-with-reply-received::velmora",
                          reinterpret_cast<GCallback>(on_message), this, nullptr, G_CONNECT_DEFAULT);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, k_channel, nullptr);
}

void PageBridge::set_startup(const Json& record) {
    // Each page gets its own key; calls carrying another one, or none, are refused.
    m_page_key = new_page_key();
    Json handed = record;
    handed["key"] = m_page_key;
    auto source = bridge_with_startup(m_bridge_source, handed);
    if (!source) {
        // Only a broken build gets here: the bridge then runs without its record and key, and the page can
        // call nothing.
        std::fprintf(stderr, "Velmora: %s\n", source.error().c_str());
        source = m_bridge_source;
    }
    if (m_script != nullptr) {
        webkit_user_content_manager_remove_script(m_content, m_script);
        webkit_user_script_unref(m_script);
    }
    m_script = webkit_user_script_new(source->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(m_content, m_script);
}

void PageBridge::attach(WebKitWebView* view) {
    m_view = view;
}

void PageBridge::detach() {
    m_view = nullptr;
}

gboolean PageBridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                gpointer self) {
    static_cast<PageBridge*>(self)->handle(message, reply);
    return TRUE;
}

void PageBridge::handle(JSCValue* message, WebKitScriptMessageReply* reply) {
    // Held until the call is answered, possibly after its command has run on the command thread.
    webkit_script_message_reply_ref(reply);
    JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));

    if (m_view == nullptr || !is_own_page(webkit_web_view_get_uri(m_view))) {
        answer(reply, context, make_error(k_refused));
        return;
    }
    auto call = read_message(message);
    if (!call) {
        answer(reply, context, Error{call.error()});
        return;
    }
    // Only the bridge that the shell injected into the top frame knows the key: a call from a frame, or
    // from a script that went around the bridge, is refused.
    if (const Json key = call->value("key", Json()); m_page_key.empty() || key != Json(m_page_key)) {
        answer(reply, context, make_error(k_refused));
        return;
    }
    if (m_reports.call)
        m_reports.call();
    const Json name = call->value("invoke", Json());
    const Json operation = call->value("window", Json());
    if (name.is_string()) {
        // Moved, not copied: the arguments go to the command thread as the page sent them.
        Json args;
        if (auto found = call->find("args"); found != call->end())
            args = std::move(*found);
        run_command(name.get<std::string>(), std::move(args), reply, context);
    } else if (operation.is_string())
        run_window_operation(operation.get<std::string>(), *call, reply, context);
    else
        answer(reply, context, make_error(k_malformed));
}

void PageBridge::run_command(std::string name, Json args, WebKitScriptMessageReply* reply,
                             JSCContext* context) {
    m_queue.submit([this, name = std::move(name), args = std::move(args), reply, context] {
        Result<Json> outcome = [&]() -> Result<Json> {
            try {
                return m_commands.dispatch(name, args);
            } catch (const std::exception& error) {
                // Nothing may unwind out of the command thread; the page receives the text instead.
                return make_error(error.what());
            }
        }();
        m_main_thread.post(
            [reply, context, outcome = std::move(outcome)] { answer(reply, context, outcome); });
    });
}

void PageBridge::run_window_operation(const std::string& operation, const Json& call,
                                      WebKitScriptMessageReply* reply, JSCContext* context) {
    // The shell's own window operations run here on the main thread, straight on the window.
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
    answer(reply, context, status ? Result<Json>(Json()) : Result<Json>(make_error(status.error())));
}

} // namespace velmora
