#pragma once

// Input injected the way a person types and clicks (keybd_event, mouse_event), and a low-level hook thread of
// the test's own that sees where that input went. The observer is installed before the code under test, so
// that every hook the code installs later comes before it in the chain: what the observer sees is exactly
// what the code let through. It swallows the injected keys, buttons and wheel turns it sees, so that none of
// them reaches a window, on a real desktop either; injected motion goes on, so the pointer moves as asked.
// Input that was not injected passes it unseen.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>
#include <windows.h>

namespace velmora::testing {

// Long enough that only a fault makes a wait run out; no test depends on how fast anything is.
inline constexpr std::chrono::milliseconds patience{20000};

// A key that no keyboard has and no program acts on.
inline constexpr BYTE harmless_key = VK_F24;

inline void press_key(BYTE key) {
    keybd_event(key, 0, 0, 0);
}

inline void release_key(BYTE key) {
    keybd_event(key, 0, KEYEVENTF_KEYUP, 0);
}

// Wine's ntdll exports its version; Windows' does not.
inline bool running_under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

class InjectedInputObserver {
public:
    // One event as the observer's hook saw it: the window message, and the virtual key of a keyboard event
    // or the pointer's position of a mouse event.
    struct Seen {
        UINT message = 0;
        DWORD key = 0;
        POINT point{};
    };

    InjectedInputObserver() {
        m_thread = std::thread([this] { run(); });
        std::unique_lock guard(m_lock);
        m_changed.wait(guard, [this] { return m_thread_id != 0; });
    }

    ~InjectedInputObserver() {
        PostThreadMessageW(m_thread_id, WM_QUIT, 0, 0);
        m_thread.join();
    }

    InjectedInputObserver(const InjectedInputObserver&) = delete;
    InjectedInputObserver& operator=(const InjectedInputObserver&) = delete;

    bool hooked() const { return m_hooked; }

    std::vector<Seen> seen() const {
        std::lock_guard guard(m_lock);
        return m_seen;
    }

    // Waits until `count` events of `message` (with the virtual key `key`, for keyboard messages) have been
    // seen in all; false when they have not come within the patience.
    bool wait_for(UINT message, DWORD key = 0, std::size_t count = 1) {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, patience, [&] { return count_locked(message, key) >= count; });
    }

    std::size_t count(UINT message, DWORD key = 0) const {
        std::lock_guard guard(m_lock);
        return count_locked(message, key);
    }

private:
    static bool is_keyboard(UINT message) {
        return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN ||
               message == WM_SYSKEYUP;
    }

    std::size_t count_locked(UINT message, DWORD key) const {
        return static_cast<std::size_t>(std::count_if(m_seen.begin(), m_seen.end(), [&](const Seen& seen) {
            return seen.message == message && (!is_keyboard(message) || seen.key == key);
        }));
    }

    void record(Seen seen) {
        {
            std::lock_guard guard(m_lock);
            m_seen.push_back(seen);
        }
        m_changed.notify_all();
    }

    static LRESULT CALLBACK keyboard_hook(int code, WPARAM message, LPARAM details) {
        const auto& event = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(details);
        if (code >= 0 && (event.flags & LLKHF_INJECTED) != 0) {
            s_self->record(Seen{static_cast<UINT>(message), event.vkCode, {}});
            return 1;
        }
        return CallNextHookEx(nullptr, code, message, details);
    }

    static LRESULT CALLBACK mouse_hook(int code, WPARAM message, LPARAM details) {
        const auto& event = *reinterpret_cast<const MSLLHOOKSTRUCT*>(details);
        if (code >= 0 && (event.flags & LLMHF_INJECTED) != 0) {
            s_self->record(Seen{static_cast<UINT>(message), 0, event.pt});
            if (message != WM_MOUSEMOVE)
                return 1;
        }
        return CallNextHookEx(nullptr, code, message, details);
    }

    void run() {
        s_self = this;
        MSG message;
        PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        HHOOK keyboard = SetWindowsHookExW(WH_KEYBOARD_LL, keyboard_hook, GetModuleHandleW(nullptr), 0);
        HHOOK mouse = SetWindowsHookExW(WH_MOUSE_LL, mouse_hook, GetModuleHandleW(nullptr), 0);
        m_hooked = keyboard != nullptr && mouse != nullptr;
        {
            std::lock_guard guard(m_lock);
            m_thread_id = GetCurrentThreadId();
        }
        m_changed.notify_all();
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (keyboard != nullptr)
            UnhookWindowsHookEx(keyboard);
        if (mouse != nullptr)
            UnhookWindowsHookEx(mouse);
        s_self = nullptr;
    }

    // The hook procedures receive no context; one observer exists at a time.
    static inline InjectedInputObserver* s_self = nullptr;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Seen> m_seen;
    DWORD m_thread_id = 0;
    std::atomic<bool> m_hooked{false};
    std::thread m_thread;
};

} // namespace velmora::testing
