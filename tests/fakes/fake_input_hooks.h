#pragma once

// Stand-ins for the input watcher and the presence signals. FakeInputHooks starts no watcher of its own: it
// records every start with the decider it was given, and for each watch whether it was asked to stop and
// whether it has ended (been destroyed), and from which thread. On request each watch runs a body on a thread
// of its own, as a real watcher's loop does, and its end waits for that thread. FakeUserPresence records its
// calls in order. Both are safe to call from any thread.

#include "platform/input_hooks.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmora::testing {

class FakeInputHooks final : public InputHooks {
public:
    struct WatchRecord {
        InputDecider* decider = nullptr;
        // How many earlier watches had ended when this one started.
        std::size_t ended_before_start = 0;
        bool stop_requested = false;
        bool ended = false;
        // The watch was destroyed on its own thread, which a real watcher could never survive.
        bool ended_on_own_thread = false;
    };

    Result<std::unique_ptr<InputWatch>> start(InputDecider& decider) override {
        std::function<void(InputDecider&)> body;
        std::size_t index = 0;
        {
            std::lock_guard guard(m_state->lock);
            if (m_failure)
                return make_error(*m_failure);
            std::size_t ended = 0;
            for (const WatchRecord& record : m_state->records)
                ended += record.ended ? 1u : 0u;
            m_state->records.push_back(WatchRecord{&decider, ended, false, false, false});
            index = m_state->records.size() - 1;
            body = m_body;
        }
        return std::unique_ptr<InputWatch>(std::make_unique<Watch>(m_state, index, std::move(body), decider));
    }

    // Every later start fails with `text`; nullopt lets them succeed again.
    void fail_with(std::optional<std::string> text) {
        std::lock_guard guard(m_state->lock);
        m_failure = std::move(text);
    }

    // Every later watch runs `body` on a thread of its own, which the watch's end joins.
    void run_on_thread(std::function<void(InputDecider&)> body) {
        std::lock_guard guard(m_state->lock);
        m_body = std::move(body);
    }

    std::vector<WatchRecord> watches() const {
        std::lock_guard guard(m_state->lock);
        return m_state->records;
    }

    std::size_t starts() const { return watches().size(); }

private:
    struct State {
        std::mutex lock;
        std::vector<WatchRecord> records;
    };

    class Watch final : public InputWatch {
    public:
        Watch(std::shared_ptr<State> state, std::size_t index, std::function<void(InputDecider&)> body,
              InputDecider& decider)
            : m_state(std::move(state)), m_index(index) {
            if (body)
                m_thread = std::thread([body = std::move(body), &decider] { body(decider); });
        }

        ~Watch() override {
            const bool own_thread = m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id();
            if (own_thread)
                m_thread.detach();
            else if (m_thread.joinable())
                m_thread.join();
            std::lock_guard guard(m_state->lock);
            m_state->records[m_index].ended = true;
            m_state->records[m_index].ended_on_own_thread = own_thread;
        }

        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

        void request_stop() override {
            std::lock_guard guard(m_state->lock);
            m_state->records[m_index].stop_requested = true;
        }

    private:
        std::shared_ptr<State> m_state;
        std::size_t m_index;
        std::thread m_thread;
    };

    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::optional<std::string> m_failure;
    std::function<void(InputDecider&)> m_body;
};

class FakeUserPresence final : public UserPresence {
public:
    void require_display() override { record("require_display()"); }
    void nudge_pointer() override { record("nudge_pointer()"); }

    std::vector<std::string> calls() const {
        std::lock_guard guard(m_lock);
        return m_calls;
    }

private:
    void record(std::string call) {
        std::lock_guard guard(m_lock);
        m_calls.push_back(std::move(call));
    }

    mutable std::mutex m_lock;
    std::vector<std::string> m_calls;
};

} // namespace velmora::testing
