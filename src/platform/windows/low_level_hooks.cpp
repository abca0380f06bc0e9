// Low-level mouse and keyboard hooks (SetWindowsHookExW, WH_MOUSE_LL and WH_KEYBOARD_LL) on their own thread.

#include "platform/windows/low_level_hooks.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <windows.h>

namespace velmora {

namespace {

class HookWatch;

// The watch whose hooks run on the current thread: set on each hook thread for its whole life, since the
// hook procedures receive no context of their own.
thread_local HookWatch* t_watch = nullptr;

// Any object of this file: its address names the module that holds the hook procedures.
const int module_marker = 0;

std::optional<PointerInput> pointer_input(WPARAM message) {
    switch (message) {
    case WM_MOUSEMOVE:
        return PointerInput::motion;
    case WM_MOUSEWHEEL:
        return PointerInput::vertical_wheel;
    case WM_MOUSEHWHEEL:
        return PointerInput::horizontal_wheel;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
        return PointerInput::button_press;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case WM_XBUTTONUP:
        return PointerInput::button_release;
    default:
        return std::nullopt;
    }
}

std::optional<KeyInput> key_input(WPARAM message) {
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        return KeyInput::press;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        return KeyInput::release;
    default:
        return std::nullopt;
    }
}

std::string win32_error_text(const char* what, DWORD code) {
    return std::string(what) + " (Win32 error: " + std::to_string(code) + ")";
}

LRESULT CALLBACK mouse_hook(int code, WPARAM message, LPARAM details);
LRESULT CALLBACK keyboard_hook(int code, WPARAM message, LPARAM details);

class HookWatch final : public InputWatch {
public:
    explicit HookWatch(InputDecider& decider) : m_decider(decider) {}

    ~HookWatch() override {
        request_stop();
        if (m_thread.joinable())
            m_thread.join();
    }

    HookWatch(const HookWatch&) = delete;
    HookWatch& operator=(const HookWatch&) = delete;

    // Starts the hook thread and waits until it listens or has given up.
    Status start() {
        try {
            m_thread = std::thread([this] { run(); });
        } catch (const std::system_error& error) {
            return make_error(std::string("Could not start the input hooks' thread: ") + error.what());
        }
        std::unique_lock guard(m_lock);
        m_changed.wait(guard, [this] { return m_ready; });
        if (!m_failure.empty())
            return make_error(m_failure);
        return Status::success();
    }

    void request_stop() override {
        if (m_stop.exchange(true))
            return;
        // The identifier is cleared, under the lock, before the thread ends, so the message never goes to a
        // later thread that was given the same identifier.
        std::lock_guard guard(m_lock);
        if (m_thread_id != 0)
            PostThreadMessageW(m_thread_id, WM_QUIT, 0, 0);
    }

    InputVerdict on_pointer(PointerInput input) {
        return m_stop.load() ? InputVerdict::pass : m_decider.on_pointer(input);
    }

    InputVerdict on_key(KeyInput input) {
        return m_stop.load() ? InputVerdict::pass : m_decider.on_key(input);
    }

private:
    void run() {
        t_watch = this;
        MSG message;
        // Creates the thread's message queue, so that a WM_QUIT posted from the moment the identifier is
        // known is kept until the loop takes it.
        PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);

        // The module that holds the hook procedures; Windows asks for it with global hooks.
        HMODULE module = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&module_marker), &module);
        HHOOK mouse = SetWindowsHookExW(WH_MOUSE_LL, mouse_hook, module, 0);
        const DWORD mouse_error = mouse != nullptr ? 0 : GetLastError();
        HHOOK keyboard = SetWindowsHookExW(WH_KEYBOARD_LL, keyboard_hook, module, 0);
        const bool listening = mouse != nullptr || keyboard != nullptr;
        {
            std::lock_guard guard(m_lock);
            m_thread_id = GetCurrentThreadId();
            if (!listening)
                m_failure = win32_error_text("Could not install the low-level input hooks", mouse_error);
            m_ready = true;
        }
        m_changed.notify_all();

        // Every stop is requested once the identifier is known (start waits for it), so its WM_QUIT reaches
        // this queue whether it comes before the loop or during it.
        if (listening) {
            while (GetMessageW(&message, nullptr, 0, 0) > 0) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        if (keyboard != nullptr)
            UnhookWindowsHookEx(keyboard);
        if (mouse != nullptr)
            UnhookWindowsHookEx(mouse);

        std::lock_guard guard(m_lock);
        m_thread_id = 0;
        t_watch = nullptr;
    }

    InputDecider& m_decider;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::condition_variable m_changed;
    // Guarded by m_lock.
    bool m_ready = false;
    DWORD m_thread_id = 0;
    std::string m_failure;
    std::thread m_thread;
};

// A swallowed event gets 1 and goes to no later hook; every other event goes on along the chain.
LRESULT CALLBACK mouse_hook(int code, WPARAM message, LPARAM details) {
    if (code >= 0 && t_watch != nullptr) {
        if (auto input = pointer_input(message);
            input && t_watch->on_pointer(*input) == InputVerdict::swallow)
            return 1;
    }
    return CallNextHookEx(nullptr, code, message, details);
}

LRESULT CALLBACK keyboard_hook(int code, WPARAM message, LPARAM details) {
    if (code >= 0 && t_watch != nullptr) {
        if (auto input = key_input(message); input && t_watch->on_key(*input) == InputVerdict::swallow)
            return 1;
    }
    return CallNextHookEx(nullptr, code, message, details);
}

} // namespace

Result<std::unique_ptr<InputWatch>> LowLevelHooks::start(InputDecider& decider) {
    auto watch = std::make_unique<HookWatch>(decider);
    Status started = watch->start();
    if (!started)
        return make_error(started.error());
    return std::unique_ptr<InputWatch>(std::move(watch));
}

} // namespace velmora
