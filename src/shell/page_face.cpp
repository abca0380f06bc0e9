#include "shell/page_face.h"

#include <utility>

namespace velmora {

namespace {

constexpr std::string_view k_tick_event = "timer-tick";
constexpr const char* k_remaining_key = "remaining_seconds";

std::string two_digits(std::uint64_t value) {
    std::string text = std::to_string(value);
    return text.size() < 2 ? "0" + text : text;
}

// What of the state the timer view shows beside its digits, and the remaining time, which its digits show;
// nothing for a state that is not an object with one. An idle timer's view shows only its remaining time (in
// the countdown's fields): its mode and action there are the stored choices, which the key holds.
std::optional<std::pair<Json, std::uint64_t>> split_remaining(const Json& timer) {
    if (!timer.is_object() || !timer.contains(k_remaining_key))
        return std::nullopt;
    const auto remaining = read_u64(timer.at(k_remaining_key));
    if (!remaining)
        return std::nullopt;
    if (timer.value("status", Json()) == "idle")
        return std::pair{Json{{"status", "idle"}}, *remaining};
    Json rest = timer;
    rest.erase(k_remaining_key);
    return std::pair{std::move(rest), *remaining};
}

} // namespace

Json page_face_key(const Json& startup, bool system_prefers_dark, std::string_view build) {
    Json key = startup;
    if (key.is_object() && key.contains("settings") && key["settings"].is_object()) {
        // Read once, when the program starts; neither shows in the timer view.
        key["settings"].erase("run_minimized");
        key["settings"].erase("application_startup");
    }
    return Json{
        {"page", std::move(key)}, {"prefers_dark", system_prefers_dark}, {"build", std::string(build)}};
}

FaceDigits face_digits_for(std::uint64_t remaining_seconds) {
    return {two_digits(remaining_seconds / 3600), two_digits(remaining_seconds % 3600 / 60),
            two_digits(remaining_seconds % 60)};
}

bool PageFace::keep(const Json& timer, const FaceDigits& digits, Json startup) {
    forget();
    auto split = split_remaining(timer);
    if (!split)
        return false;
    const Json status = split->first.value("status", Json());
    if (status != "running" && status != "paused" && status != "idle")
        return false;
    if (face_digits_for(split->second) != digits)
        return false;
    m_timer = std::move(split->first);
    m_remaining = split->second;
    m_pictured = digits;
    m_startup = std::move(startup);
    m_kept = true;
    return true;
}

void PageFace::forget() {
    m_kept = false;
    m_latest_tick.clear();
    m_timer = Json();
    m_startup = Json();
}

void PageFace::observe(std::string_view event, std::string_view payload) {
    if (!m_kept)
        return;
    if (event != k_tick_event) {
        forget();
        return;
    }
    m_latest_tick.assign(payload);
}

std::optional<FaceDigits> PageFace::digits_now(const Json& startup) const {
    if (!m_kept || startup != m_startup)
        return std::nullopt;
    std::uint64_t remaining = m_remaining;
    if (!m_latest_tick.empty()) {
        const auto timer = parse_json_strict(m_latest_tick);
        const auto split = timer ? split_remaining(*timer) : std::nullopt;
        if (!split || split->first != m_timer)
            return std::nullopt;
        remaining = split->second;
    }
    FaceDigits now = face_digits_for(remaining);
    for (std::size_t index = 0; index < now.size(); ++index) {
        if (now[index].size() != m_pictured[index].size())
            return std::nullopt;
    }
    return now;
}

} // namespace velmora
