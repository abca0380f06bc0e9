#pragma once

// Desktop notifications through libnotify (org.freedesktop.Notifications on the session bus).

#include "platform/notification_service.h"

#include <functional>
#include <string>

typedef struct _NotifyNotification NotifyNotification;

namespace velmora {

// Shows a notification with a title and a body under the application name "Velmora"; everything else is
// left at the notification server's defaults. Safe to call from any thread: calls into the library are made
// one at a time. The error is the bus's or the server's own text.
//
// The timer's warning is critical and never expires, with the buttons Postpone and Cancel where the server
// offers actions. libnotify hears of a pressed button on the default main context, so the warning lives
// there: it is shown and closed through `on_main_loop`, and its answers are handed to `submit`, so that they
// run off the loop that draws the user interface.
class LibnotifyService final : public NotificationService {
public:
    // Runs an operation on the thread of the default main context and waits for its outcome; an error, and
    // the operation not run, once that loop has ended.
    using MainLoopRunner = std::function<Status(const std::function<Status()>&)>;
    // Runs a job later on a thread of its own.
    using JobSubmitter = std::function<void(std::function<void()>)>;

    // Warnings and their answers on the calling thread: for a process that runs the default main context
    // itself.
    LibnotifyService();
    LibnotifyService(MainLoopRunner on_main_loop, JobSubmitter submit);
    ~LibnotifyService() override;
    LibnotifyService(const LibnotifyService&) = delete;
    LibnotifyService& operator=(const LibnotifyService&) = delete;

    Status show(const std::string& title, const std::string& body) override;
    Status show_warning(const WarningNotice& notice, std::function<void(WarningAnswer)> answer) override;
    void withdraw_warning() override;

private:
    // On the main loop, with the library lock held.
    void close_warning();

    MainLoopRunner m_on_main_loop;
    JobSubmitter m_submit;
    // The warning up now; touched only on the main loop.
    NotifyNotification* m_warning = nullptr;
};

} // namespace velmora
