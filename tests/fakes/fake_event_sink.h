#pragma once

// Records every emitted event as its name and compact JSON payload, in emission order. Safe to emit from
// any thread, as the worker, the tray and command handlers do.

#include "core/json.h"
#include "platform/event_sink.h"

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::testing {

class FakeEventSink : public EventSink {
public:
    using Emitted = std::pair<std::string, std::string>;

    void emit(std::string_view event, const Json& payload) override {
        std::string text = to_compact_json(payload);
        std::lock_guard guard(m_lock);
        m_emitted.emplace_back(std::string(event), std::move(text));
    }

    std::vector<Emitted> emitted() const {
        std::lock_guard guard(m_lock);
        return m_emitted;
    }

    // The payloads of one event, in emission order.
    std::vector<std::string> payloads(std::string_view event) const {
        std::lock_guard guard(m_lock);
        std::vector<std::string> found;
        for (const auto& [name, payload] : m_emitted) {
            if (name == event)
                found.push_back(payload);
        }
        return found;
    }

    void clear() {
        std::lock_guard guard(m_lock);
        m_emitted.clear();
    }

private:
    mutable std::mutex m_lock;
    std::vector<Emitted> m_emitted;
};

} // namespace velmora::testing
