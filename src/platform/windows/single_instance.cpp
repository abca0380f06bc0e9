// CreateMutexW and a named event: one running program per session, and the hand-over of a later start to it.

#include "platform/windows/single_instance.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <exception>
#include <utility>
#include <windows.h>

namespace velmora {

namespace {

// The system's message for `code` in UTF-8, without its closing line break.
std::string system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring wide = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : std::wstring();
    if (buffer != nullptr)
        LocalFree(buffer);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' '))
        wide.pop_back();
    const int size = wide.empty()
                         ? 0
                         : WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                               nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return "system error " + std::to_string(code);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr,
                        nullptr);
    return text;
}

} // namespace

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

Status SingleInstance::signal_first() {
    HANDLE event = m_show_event;
    HANDLE opened = nullptr;
    if (event == nullptr) {
        // An event made by an elevated first instance may refuse full access but still let it be set.
        opened = OpenEventW(EVENT_MODIFY_STATE, FALSE, m_event_name.c_str());
        if (opened == nullptr)
            return make_error("the running Velmora cannot be reached: " + system_message(GetLastError()));
        event = opened;
    }
    const bool set = SetEvent(event) != FALSE;
    const DWORD code = GetLastError();
    if (opened != nullptr)
        CloseHandle(opened);
    if (!set)
        return make_error("the running Velmora cannot be reached: " + system_message(code));
    return Status::success();
}

Status SingleInstance::listen(std::function<void()> on_signal) {
    if (m_listener.joinable())
        return make_error("the single-instance hand-over is already heard");
    if (m_show_event == nullptr)
        return make_error("the single-instance hand-over has no event");
    m_stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (m_stop_event == nullptr)
        return make_error("the single-instance hand-over cannot be heard: " + system_message(GetLastError()));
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
