#pragma once

// The main window as a recorder: every call is logged in order ("show()", "set_always_on_top(true)",
// "is_visible()"), any operation can be made to fail with a text, and the visible, minimized and focused
// answers can be set. Successful show, hide, minimize, unminimize and focus change those answers the way a
// real window would; close and start_drag change nothing. A new fake is visible, neither minimized nor
// focused, and not on top. Safe to call from any thread.

#include "platform/window.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {

class FakeWindow final : public MainWindow {
public:
    Status show() override {
        return act("show", "show()", [this] { m_visible = true; });
    }
    Status hide() override {
        return act("hide", "hide()", [this] { m_visible = false; });
    }
    Status unminimize() override {
        return act("unminimize", "unminimize()", [this] { m_minimized = false; });
    }
    Status minimize() override {
        return act("minimize", "minimize()", [this] { m_minimized = true; });
    }
    Status focus() override {
        return act("focus", "focus()", [this] { m_focused = true; });
    }
    Status start_drag() override {
        return act("start_drag", "start_drag()", [] {});
    }
    Status close() override {
        return act("close", "close()", [] {});
    }
    Status set_always_on_top(bool on_top) override {
        return act("set_always_on_top", on_top ? "set_always_on_top(true)" : "set_always_on_top(false)",
                   [this, on_top] { m_always_on_top = on_top; });
    }
    Result<bool> is_visible() override { return answer("is_visible", m_visible); }
    Result<bool> is_minimized() override { return answer("is_minimized", m_minimized); }
    Result<bool> is_focused() override { return answer("is_focused", m_focused); }

    // Every later call of `operation` (its name, such as "set_always_on_top" or "is_visible") fails with
    // `text`, until succeed is called for it.
    void fail(const std::string& operation, std::string text) {
        std::lock_guard guard(m_lock);
        m_failures[operation] = std::move(text);
    }
    void succeed(const std::string& operation) {
        std::lock_guard guard(m_lock);
        m_failures.erase(operation);
    }

    void set_visible(bool visible) {
        std::lock_guard guard(m_lock);
        m_visible = visible;
    }
    void set_minimized(bool minimized) {
        std::lock_guard guard(m_lock);
        m_minimized = minimized;
    }
    void set_focused(bool focused) {
        std::lock_guard guard(m_lock);
        m_focused = focused;
    }

    // The state after the successful calls so far.
    bool always_on_top() const {
        std::lock_guard guard(m_lock);
        return m_always_on_top;
    }

    // Every call, failed ones included, in order.
    std::vector<std::string> calls() const {
        std::lock_guard guard(m_lock);
        return m_calls;
    }
    void clear_calls() {
        std::lock_guard guard(m_lock);
        m_calls.clear();
    }

private:
    template <class Change> Status act(const std::string& operation, std::string call, Change change) {
        std::lock_guard guard(m_lock);
        m_calls.push_back(std::move(call));
        if (auto failure = m_failures.find(operation); failure != m_failures.end())
            return make_error(failure->second);
        change();
        return Status::success();
    }

    Result<bool> answer(const std::string& operation, const bool& state) {
        std::lock_guard guard(m_lock);
        m_calls.push_back(operation + "()");
        if (auto failure = m_failures.find(operation); failure != m_failures.end())
            return make_error(failure->second);
        return state;
    }

    mutable std::mutex m_lock;
    std::map<std::string, std::string> m_failures;
    std::vector<std::string> m_calls;
    bool m_visible = true;
    bool m_minimized = false;
    bool m_focused = false;
    bool m_always_on_top = false;
};

} // namespace velmora::testing
