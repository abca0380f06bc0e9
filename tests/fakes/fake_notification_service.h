#pragma once

// The desktop's notification service as a recorder: every request (title, body) is kept in order, and the
// service can be told to fail with a text. Safe to call from any thread.

#include "platform/notification_service.h"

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

    std::vector<ShownNotification> requests() const {
        std::lock_guard guard(m_lock);
        return m_requests;
    }

    void clear() {
        std::lock_guard guard(m_lock);
        m_requests.clear();
    }

private:
    mutable std::mutex m_lock;
    std::optional<std::string> m_failure;
    std::vector<ShownNotification> m_requests;
};

} // namespace velmora::testing
