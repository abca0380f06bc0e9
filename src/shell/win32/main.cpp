// The Windows process entry (wWinMain): the command line, the single instance, the program and its message
// loop.

#include "platform/windows/launch_channel.h"
#include "platform/windows/single_instance.h"
#include "shell/launch_messages.h"
#include "shell/win32/application_id.h"
#include "shell/win32/launcher.h"
#include "shell/win32/program.h"

#include <exception>
#include <objbase.h>
#include <optional>
#include <shobjidl.h>
#include <string>
#include <string_view>
#include <vector>

#ifndef VELMORA_VERSION
#define VELMORA_VERSION "unknown"
#endif

namespace {

// The wording of a start that cannot go on. The program has no console, so the line on the standard error
// stream reaches only a starter that redirected it; the message box reaches the user.
void report_fatal(const char* what) {
    velmora::StdHandleConsole().error_line(std::string("Velmora could not start: ") + what);
    MessageBoxW(nullptr, L"Velmora could not start.", L"Velmora", MB_OK | MB_ICONERROR);
}

// The program itself, in its tray only when `hidden`.
int run_program(bool hidden) {
    // Declared before the instance and the channel, so it ends after them: their listeners, which call into
    // the program, have stopped by the time the program goes.
    std::optional<velmora::Program> program;
    velmora::SingleInstance instance(velmora::k_application_id);
    if (!instance.is_first()) {
        // A later launch only brings the first instance forward; it leaves no window and no icon behind. A
        // program started in the background by a launch leaves the running one to answer that launch.
        if (hidden)
            return 0;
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
        program.emplace(loop_thread, hidden);
    } catch (const std::exception& error) {
        report_fatal(error.what());
        return 1;
    }

    // The hand-over arrives on the instance's own thread; the window's operations carry it to the window.
    velmora::Program* running = &*program;
    static_cast<void>(instance.listen([running] { running->bring_forward(); }));
    // Later launches with options hand them over here; a request too large is answered unread.
    std::optional<velmora::LaunchChannelServer> channel;
    channel.emplace(velmora::launch_channel_name(velmora::k_application_id), velmora::k_launch_message_limit,
                    [] { return velmora::oversize_launch_answer(); });
    if (velmora::Status served =
            channel->start([running](std::string_view request) { return running->answer_launch(request); });
        !served)
        velmora::StdHandleConsole().error_line("Velmora cannot answer the command line: " + served.error());

    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.hwnd == nullptr && message.message == velmora::k_quit_message)
            break;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // No request reaches a program that is going.
    channel.reset();
    program->shut_down();
    CoUninitialize();
    return 0;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Options are checked before anything is handed over or started: a wrong option changes nothing.
    const std::vector<std::string> arguments = velmora::process_arguments();
    velmora::Result<velmora::LaunchArguments> launch = velmora::read_launch_arguments(arguments);
    if (!launch)
        return velmora::usage_error(launch.error());
    if (launch->help)
        return velmora::print_text(velmora::launch_help_text());
    if (launch->unregister)
        return velmora::unregister_from_system();
    if (launch->create_shortcut)
        return velmora::create_program_shortcut(*launch->create_shortcut);
    velmora::Result<velmora::CommandLineRequest> request = velmora::make_request(launch->options);
    if (!request)
        return velmora::usage_error(request.error());
    using Kind = velmora::CommandLineRequest::Kind;
    if (launch->exit && request->kind != Kind::none)
        return velmora::usage_error("--exit goes alone");
    if (request->kind == Kind::version)
        return velmora::print_text("Velmora " VELMORA_VERSION "\n");
    if (launch->exit || request->kind != Kind::none)
        return velmora::hand_over_launch(arguments, *request, launch->exit);
    return run_program(launch->background);
}
