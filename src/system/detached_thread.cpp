#include "system/detached_thread.h"

#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace velmora {

Status StdThreadStarter::start_detached(std::function<void()> work) {
    try {
        std::thread(std::move(work)).detach();
        return Status::success();
    } catch (const std::system_error& error) {
        // The system refused a new thread (resources exhausted); the exception stays inside this module.
        return make_error(std::string("Could not start a thread: ") + error.what());
    }
}

void StdSleeper::sleep_for(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

} // namespace velmora
