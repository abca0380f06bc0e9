// The Windows process entry (wWinMain): single instance, the program and its message loop.

#include "platform/windows/single_instance.h"
#include "shell/win32/application_id.h"
#include "shell/win32/program.h"

#include <exception>
#include <objbase.h>
#include <optional>
#include <shobjidl.h>
#include <string>

namespace {

// The wording of a start that cannot go on. The program has no console, so the line on the standard error
// stream reaches only a starter that redirected it; the message box reaches the user.
void report_fatal(const char* what) {
    velmora::StdHandleConsole().error_line(std::string("Velmora could not start: ") + what);
    MessageBoxW(nullptr, L"Velmora could not start.", L"Velmora", MB_OK | MB_ICONERROR);
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Declared before the instance, so it ends after it: the instance's listener, which calls into the
    // program, has stopped by the time the program goes.
    std::optional<velmora::Program> program;
    velmora::SingleInstance instance(velmora::k_application_id);
    if (!instance.is_first()) {
        // A later launch only brings the first instance forward; it leaves no window and no icon behind.
        if (velmora::Status signalled = instance.signal_first(); !signalled)
            velmora::StdHandleConsole().error_line("Velmora is already running: " + signalled.error());
        return 0;
    }

    // Before any window or notification: the taskbar and the notifications name the program by its
    // application id, the same one the Start menu's shortcut carries.
    SetCurrentProcessExplicitAppUserModelID(velmora::k_application_id);
    // Declared in the manifest as well; this covers a start without it (a test's copy of the program).
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    // The window and its page live on this thread: a single-threaded apartment, as WebView2 requires.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(com)) {
        report_fatal("COM cannot be started on the window's thread");
        return 1;
    }

    // The thread's message queue exists before any other thread may post to it.
    MSG message;
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    const DWORD loop_thread = GetCurrentThreadId();

    try {
        program.emplace(loop_thread);
    } catch (const std::exception& error) {
        report_fatal(error.what());
        return 1;
    }

    // The hand-over arrives on the instance's own thread; the window's operations carry it to the window.
    velmora::Program* running = &*program;
    static_cast<void>(instance.listen([running] { running->bring_forward(); }));

    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.hwnd == nullptr && message.message == velmora::k_quit_message)
            break;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    program->shut_down();
    CoUninitialize();
    return 0;
}
