#pragma once

// The desktop's notification service (a title and a body, everything else at the service's defaults), the
// timer's last warning with its two answers, and the fallback that is started when the service fails.

#include "core/result.h"

#include <functional>
#include <string>

namespace velmora {

// The buttons of the timer's last warning.
enum class WarningAnswer { postpone, cancel };

// The last warning before the timer's action, in the stored language.
struct WarningNotice {
    std::string title;
    // With the two buttons.
    std::string body;
    // Where the service cannot show buttons: the same text and how to postpone without them.
    std::string body_without_buttons;
    std::string postpone_label;
    std::string cancel_label;

    friend bool operator==(const WarningNotice&, const WarningNotice&) = default;
};

class NotificationService {
public:
    virtual ~NotificationService() = default;
    virtual Status show(const std::string& title, const std::string& body) = 0;

    // Shows the warning until it is answered, withdrawn or replaced by the next one. `answer` is called
    // with the button the user pressed, never on the thread that runs the user interface's loop and never
    // from inside this call. A service without buttons shows the text that says how to postpone, and never
    // calls `answer`.
    virtual Status show_warning(const WarningNotice& notice, std::function<void(WarningAnswer)> answer) {
        static_cast<void>(answer);
        return show(notice.title, notice.body_without_buttons);
    }

    // Closes the warning shown last, if it is still up; a service that cannot close leaves it to expire.
    virtual void withdraw_warning() {}
};

} // namespace velmora
