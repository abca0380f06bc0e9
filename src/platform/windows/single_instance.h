#pragma once

// CreateMutexW and a named event: one running program per session, and the hand-over of a later start to it.

#include "core/result.h"

#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace velmora {

// The mutex "Local\<name>" marks the session's first instance for as long as it runs. A later start finds it
// and sets the auto-reset event "Local\<name>.show", which the first instance waits on, and then ends; the
// first instance shows its window. The event is made before the mutex, so a start that sees the mutex always
// finds the event too; a signal given before the first instance listens waits for it, and signals given
// close together may arrive as one. The later start's command line is not handed over, since the first
// instance would ignore it.
class SingleInstance {
public:
    explicit SingleInstance(std::wstring_view name);
    // Stops listening and lets go of the name, so the next start becomes the first instance.
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Whether this process holds the name. When the mutex can be neither made nor found (an error other than
    // its existing already), the process counts as the first: it runs rather than ending unseen.
    bool is_first() const { return m_first; }

    // Whether a first instance holds the name now, without taking it.
    static bool held(std::wstring_view name);

    // A later instance: asks the first one to show itself.
    Status signal_first();

    // The first instance: calls `on_signal` on a thread of this object for every signal from now on (and one
    // given earlier), until this object ends. Once only.
    Status listen(std::function<void()> on_signal);

private:
    void* m_show_event = nullptr; // HANDLE
    void* m_mutex = nullptr;      // HANDLE
    void* m_stop_event = nullptr; // HANDLE
    bool m_first = true;
    std::wstring m_event_name;
    std::thread m_listener;
};

} // namespace velmora
