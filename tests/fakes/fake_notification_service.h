#pragma once

// The desktop's notification service as a recorder: every request (title, body) is kept in order, and the
// service can be told to fail with a text. Warnings are kept apart, with what shows now and the answer the
// last one would give, so a test can press its buttons. Safe to call from any thread.

#include "platform/notification_service.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {

struct ShownNotification {
    std::string title;
    std::string body;

    bool operator==(const ShownNotification&) const = default;
};

class FakeNotificationService final : public NotificationService {
public:
    // Failed requests are recorded as well: the program did ask.
    Status show(const std::string& title, const std::string& body) override {
        std::lock_guard guard(m_lock);
        m_requests.push_back({title, body});
        if (m_failure)
            return make_error(*m_failure);
        return Status::success();
    }

    // Every later request fails with `text`, until succeed.
    void fail_with(std::string text) {
        std::lock_guard guard(m_lock);
        m_failure = std::move(text);
    }

    void succeed() {
        std::lock_guard guard(m_lock);
        m_failure.reset();
    }

    Status show_warning(const WarningNotice& notice, std::function<void(WarningAnswer)> answer) override {
        std::lock_guard guard(m_lock);
        m_warnings.push_back(notice);
        if (m_failure)
            return make_error(*m_failure);
        m_showing = notice;
        m_answer = std::move(answer);
        return Status::success();
    }

    void withdraw_warning() override {
        std::lock_guard guard(m_lock);
        ++m_withdrawals;
        m_showing.reset();
    }

    // Every warning asked for, in order.
    std::vector<WarningNotice> warnings() const {
        std::lock_guard guard(m_lock);
        return m_warnings;
    }

    // The warning up now: shown and neither withdrawn nor replaced.
    std::optional<WarningNotice> showing() const {
        std::lock_guard guard(m_lock);
        return m_showing;
    }

    int withdrawals() const {
        std::lock_guard guard(m_lock);
        return m_withdrawals;
    }

    // Presses a button of the last warning shown, as the desktop would: from outside the call that showed it.
    void press(WarningAnswer answer) {
        std::function<void(WarningAnswer)> handler;
        {
            std::lock_guard guard(m_lock);
            handler = m_answer;
        }
        if (handler)
            handler(answer);
    }

    std::vector<ShownNotification> requests() const {
        std::lock_guard guard(m_lock);
        return m_requests;
    }

    void clear() {
        std::lock_guard guard(m_lock);
        m_requests.clear();
        m_warnings.clear();
        m_withdrawals = 0;
    }

private:
    mutable std::mutex m_lock;
    std::optional<std::string> m_failure;
    std::vector<ShownNotification> m_requests;
    std::vector<WarningNotice> m_warnings;
    std::optional<WarningNotice> m_showing;
    std::function<void(WarningAnswer)> m_answer;
    int m_withdrawals = 0;
};

} // namespace velmora::testing
