// CreateMutexW and a named event: one running program per session, and the hand-over of a later start to it.

#include "platform/windows/single_instance.h"

#include "core/windows/system_error.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <exception>
#include <utility>
#include <windows.h>

namespace velmora {

SingleInstance::SingleInstance(std::wstring_view name)
    : m_event_name(L"Local\\" + std::wstring(name) + L".show") {
    // Auto-reset: each wait of the first instance takes one signal.
    m_show_event = CreateEventW(nullptr, FALSE, FALSE, m_event_name.c_str());
    const std::wstring mutex_name = L"Local\\" + std::wstring(name);
    m_mutex = CreateMutexW(nullptr, FALSE, mutex_name.c_str());
    const DWORD code = GetLastError();
    // A mutex made by another user's elevated process of this session cannot be opened, but exists all the
    // same.
    m_first = !(code == ERROR_ALREADY_EXISTS || (m_mutex == nullptr && code == ERROR_ACCESS_DENIED));
}

SingleInstance::~SingleInstance() {
    if (m_listener.joinable()) {
        SetEvent(m_stop_event);
        m_listener.join();
    }
    for (void* handle : {m_stop_event, m_mutex, m_show_event}) {
        if (handle != nullptr)
            CloseHandle(handle);
    }
}

bool SingleInstance::held(std::wstring_view name) {
    const std::wstring mutex_name = L"Local\\" + std::wstring(name);
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, mutex_name.c_str());
    if (mutex == nullptr)
        return GetLastError() == ERROR_ACCESS_DENIED;
    CloseHandle(mutex);
    return true;
}

Status SingleInstance::signal_first() {
    HANDLE event = m_show_event;
    HANDLE opened = nullptr;
    if (event == nullptr) {
        // An event made by an elevated first instance may refuse full access but still let it be set.
        opened = OpenEventW(EVENT_MODIFY_STATE, FALSE, m_event_name.c_str());
        if (opened == nullptr)
            return make_error("the running Velmora cannot be reached: " + system_error_text(GetLastError()));
        event = opened;
    }
    const bool set = SetEvent(event) != FALSE;
    const DWORD code = GetLastError();
    if (opened != nullptr)
        CloseHandle(opened);
    if (!set)
        return make_error("the running Velmora cannot be reached: " + system_error_text(code));
    return Status::success();
}

Status SingleInstance::listen(std::function<void()> on_signal) {
    if (m_listener.joinable())
        return make_error("the single-instance hand-over is already heard");
    if (m_show_event == nullptr)
        return make_error("the single-instance hand-over has no event");
    m_stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (m_stop_event == nullptr)
        return make_error("the single-instance hand-over cannot be heard: " +
                          system_error_text(GetLastError()));
    try {
        m_listener = std::thread([this, on_signal = std::move(on_signal)] {
            const HANDLE handles[] = {m_stop_event, m_show_event};
            while (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1)
                on_signal();
        });
    } catch (const std::exception& error) {
        return make_error(std::string("the single-instance hand-over cannot be heard: ") + error.what());
    }
    return Status::success();
}

} // namespace velmora
