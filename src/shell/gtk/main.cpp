// The GtkApplication process entry: single instance over D-Bus, the command line, the window "main" and the
// event loop.

#include "shell/command_line.h"
#include "shell/gtk/background_start.h"
#include "shell/gtk/program.h"
#include "shell/launch_messages.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <gtk/gtk.h>
#include <optional>
#include <string>
#include <utility>

#ifndef VELMORA_VERSION
#define VELMORA_VERSION "unknown"
#endif

namespace {

constexpr const char* k_application_id = "com.velmora.app";

// Reached from a global so that it stays reachable (and alive) until the process ends.
velmora::Program* g_program = nullptr;

// The hidden option of a program that a launch with a timer option starts in the background: it starts in
// its tray, and ends at once, quietly, when another program runs already.
constexpr const char* k_background_option = "--background";

// How long a launch waits for a program it started to own the name.
constexpr auto k_background_start_limit = std::chrono::seconds(20);

// A program that leaves the name at the moment a plain launch asks it is waited for this often, this long
// apart, before the launch gives up; by then the name is free and the launch becomes the program.
constexpr int k_registration_attempts = 50;
constexpr auto k_registration_pause = std::chrono::milliseconds(100);

struct Launch {
    bool automation = false;
    bool background = false;
};

struct Arguments {
    bool automation = false;
    bool background = false;
    velmora::CommandLineOptions options;
};

std::optional<std::string> take_text(gchar*& value) {
    if (value == nullptr)
        return std::nullopt;
    std::string text(value);
    g_free(value);
    value = nullptr;
    return text;
}

// Reads the options of a launch. `local`: the launching process itself, which also answers --help (and
// then exits); the first instance reads a later launch's arguments, which have passed this check already.
velmora::Result<Arguments> parse_arguments(gchar**& args, bool local) {
    gboolean automation = FALSE, background = FALSE, pause = FALSE, resume = FALSE, cancel = FALSE,
             status = FALSE, json = FALSE, version = FALSE;
    gchar *in = nullptr, *at = nullptr, *idle = nullptr, *after = nullptr, *after_pid = nullptr,
          *action = nullptr, *postpone = nullptr;
    const GOptionEntry entries[] = {
        {"in", 0, 0, G_OPTION_ARG_STRING, &in, "Start a countdown of DURATION", "DURATION"},
        {"at", 0, 0, G_OPTION_ARG_STRING, &at, "Start a timer that ends at the clock time HH:MM", "HH:MM"},
        {"idle", 0, 0, G_OPTION_ARG_STRING, &idle, "Start a timer that ends after DURATION without input",
         "DURATION"},
        {"after", 0, 0, G_OPTION_ARG_STRING, &after,
         "Start a timer that ends a minute after the program NAME ends", "NAME"},
        {"after-pid", 0, 0, G_OPTION_ARG_STRING, &after_pid,
         "Start a timer that ends a minute after the process PID ends", "PID"},
        {"action", 0, 0, G_OPTION_ARG_STRING, &action, "What the new timer does when it ends", "ACTION"},
        {"pause", 0, 0, G_OPTION_ARG_NONE, &pause, "Pause the running timer", nullptr},
        {"resume", 0, 0, G_OPTION_ARG_NONE, &resume, "Resume the paused timer", nullptr},
        {"cancel", 0, 0, G_OPTION_ARG_NONE, &cancel, "Cancel the timer", nullptr},
        {"postpone", 0, 0, G_OPTION_ARG_STRING, &postpone, "Add DURATION to the timer", "DURATION"},
        {"status", 0, 0, G_OPTION_ARG_NONE, &status, "Print the timer's state in one line", nullptr},
        {"json", 0, 0, G_OPTION_ARG_NONE, &json, "With --status: print the state as JSON", nullptr},
        {"version", 0, 0, G_OPTION_ARG_NONE, &version, "Print the version", nullptr},
        // Tests only: the program runs beside others without claiming the single-instance name and accepts
        // a WebDriver session.
        {"automation", 0, G_OPTION_FLAG_HIDDEN, G_OPTION_ARG_NONE, &automation, nullptr, nullptr},
        // Given only by a launch with a timer option to the program it starts.
        {k_background_option + 2, 0, G_OPTION_FLAG_HIDDEN, G_OPTION_ARG_NONE, &background, nullptr, nullptr},
        {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
    };
    GOptionContext* context = g_option_context_new(nullptr);
    // Both are whole string literals, so their data ends with a NUL.
    g_option_context_set_summary(context, velmora::k_launch_summary.data());
    g_option_context_set_description(context, velmora::k_launch_description.data());
    g_option_context_add_main_entries(context, entries, nullptr);
    g_option_context_set_help_enabled(context, local);
    GError* error = nullptr;
    const bool parsed = g_option_context_parse_strv(context, &args, &error) != FALSE;
    g_option_context_free(context);

    Arguments arguments;
    arguments.automation = automation != FALSE;
    arguments.background = background != FALSE;
    auto& options = arguments.options;
    options.in = take_text(in);
    options.at = take_text(at);
    options.idle = take_text(idle);
    options.after = take_text(after);
    options.after_pid = take_text(after_pid);
    options.action = take_text(action);
    options.postpone = take_text(postpone);
    options.pause = pause != FALSE;
    options.resume = resume != FALSE;
    options.cancel = cancel != FALSE;
    options.status = status != FALSE;
    options.json = json != FALSE;
    options.version = version != FALSE;
    if (!parsed) {
        std::string text = error->message;
        g_error_free(error);
        return velmora::make_error(text);
    }
    // Everything left besides the program's name is a stray argument.
    if (args != nullptr && args[0] != nullptr && args[1] != nullptr)
        return velmora::make_error(std::string("unexpected argument '") + args[1] + "'");
    return arguments;
}

void create_program(GApplication* application, Launch& launch, bool hidden) {
    try {
        g_program = new velmora::Program(GTK_APPLICATION(application), launch.automation, hidden);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Velmora could not start: %s\n", error.what());
        std::exit(EXIT_FAILURE);
    }
}

void on_activate(GApplication* application, gpointer data) {
    if (g_program != nullptr) {
        // A later launch without options: bring the window forward.
        g_program->bring_forward();
        return;
    }
    Launch& launch = *static_cast<Launch*>(data);
    create_program(application, launch, launch.background);
}

// Every launch, first or later, arrives here in the primary instance. A later launch's process waits until
// `command_line` is released, and then exits with its exit status.
int on_command_line(GApplication* application, GApplicationCommandLine* command_line, gpointer launch) {
    gchar** args = g_application_command_line_get_arguments(command_line, nullptr);
    velmora::Result<Arguments> arguments = parse_arguments(args, false);
    g_strfreev(args);
    velmora::Result<velmora::CommandLineRequest> request =
        arguments ? velmora::make_request(arguments->options) : velmora::Error{arguments.error()};
    if (!request) {
        g_application_command_line_printerr(command_line, "velmora: %s\n", request.error().c_str());
        return velmora::k_exit_usage;
    }

    using Kind = velmora::CommandLineRequest::Kind;
    switch (request->kind) {
    case Kind::none:
        g_application_activate(application);
        return velmora::k_exit_ok;
    case Kind::version:
        g_application_command_line_print(command_line, "Velmora %s\n", VELMORA_VERSION);
        return velmora::k_exit_ok;
    case Kind::command:
    case Kind::status:
        break;
    }
    // Without a session bus there is no single instance to hand over to: a launch with a timer option becomes
    // the program itself, in its tray.
    if (g_program == nullptr)
        create_program(application, *static_cast<Launch*>(launch), true);
    g_object_ref(command_line);
    g_program->answer_launch(std::move(*request), [command_line](const velmora::CommandLineAnswer& answer) {
        if (!answer.out.empty())
            g_application_command_line_print(command_line, "%s", answer.out.c_str());
        if (!answer.err.empty())
            g_application_command_line_printerr(command_line, "%s", answer.err.c_str());
        g_application_command_line_set_exit_status(command_line, answer.exit_status);
        g_object_unref(command_line);
    });
    return velmora::k_exit_ok;
}

// Texts are UTF-8 whatever the locale: GLib would otherwise turn the Arabic texts into escapes under a
// locale that is not UTF-8. A later launch prints what the first instance sends through these as well.
void print_utf8(const gchar* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void printerr_utf8(const gchar* text) {
    std::fputs(text, stderr);
}

GtkApplication* new_application(GApplicationFlags flags, Launch& launch) {
    GtkApplication* application = gtk_application_new(k_application_id, flags);
    // After GTK's own start-up, which sets the class from the program's name: the window's class on X11 is
    // the application id, as Wayland's app id is, so desktops tie the window to the installed desktop entry
    // and its icon by that one name.
    g_signal_connect_data(application, "startup", reinterpret_cast<GCallback>(+[](GApplication*, gpointer) {
                              gdk_set_program_class(k_application_id);
                          }),
                          nullptr, nullptr, G_CONNECT_DEFAULT);
    g_signal_connect_data(application, "activate", reinterpret_cast<GCallback>(on_activate), &launch, nullptr,
                          G_CONNECT_DEFAULT);
    g_signal_connect_data(application, "command-line", reinterpret_cast<GCallback>(on_command_line), &launch,
                          nullptr, G_CONNECT_DEFAULT);
    return application;
}

// Runs the application to its end: as the program, or (remote) as a later launch handing its command line to
// the program. Returns when the window "main" is gone (the program's only window) or, in a later launch,
// once the program has answered.
int run(GtkApplication* application, int argc, char** argv) {
    const int status = g_application_run(G_APPLICATION(application), argc, argv);
    if (g_program != nullptr)
        g_program->shut_down();
    g_object_unref(application);
    return status;
}

// Registers on the session bus as the program or as a later launch. A later launch asks the program for its
// actions first; when the program leaves just then, that fails, and the launch tries again (and then becomes
// the program) instead of ending with nothing running.
bool register_with_retries(GtkApplication* application) {
    for (int attempt = 1;; ++attempt) {
        GError* error = nullptr;
        if (g_application_register(G_APPLICATION(application), nullptr, &error) != FALSE)
            return true;
        if (attempt == k_registration_attempts) {
            std::fprintf(stderr, "velmora: %s\n", error->message);
            g_error_free(error);
            return false;
        }
        g_error_free(error);
        g_usleep(static_cast<gulong>(std::chrono::microseconds(k_registration_pause).count()));
    }
}

// A launch without options: the program, or a later launch that brings the program's window forward.
int run_program(int argc, char** argv, Launch& launch) {
    for (int attempt = 1;; ++attempt) {
        GtkApplication* application = new_application(G_APPLICATION_HANDLES_COMMAND_LINE, launch);
        if (!register_with_retries(application)) {
            g_object_unref(application);
            return EXIT_FAILURE;
        }
        const bool remote = g_application_get_is_remote(G_APPLICATION(application)) != FALSE;
        if (remote && launch.background) {
            // Another program runs already; the launch that started this one hands its request to that one.
            g_object_unref(application);
            return velmora::k_exit_ok;
        }
        const int status = run(application, argc, argv);
        // A program that answers a plain launch always says 0; anything else is a program that left without
        // answering. Try again unless another program owns the name by now.
        if (!remote || status == velmora::k_exit_ok || attempt == k_registration_attempts ||
            velmora::session_name_has_owner(k_application_id))
            return status;
    }
}

// A launch with an option that the program answers. It never claims the name (a program that is only asked
// never becomes one, so it cannot leave a program that starts at the same moment without an answer): it hands
// its command line to the running program. When none runs, a timer option starts one in the background
// first; the other options end with k_exit_not_running.
int run_launcher(int argc, char** argv, const velmora::CommandLineRequest& request, Launch& launch) {
    bool started = false;
    for (;;) {
        const auto flags =
            static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_IS_LAUNCHER);
        GtkApplication* application = new_application(flags, launch);
        // A launcher's registration fails when no program owns the name; without a session bus it succeeds,
        // but not as a remote instance.
        const bool registered = g_application_register(G_APPLICATION(application), nullptr, nullptr) != FALSE;
        const bool session_bus =
            !registered || g_application_get_dbus_connection(G_APPLICATION(application)) != nullptr;
        if (registered && g_application_get_is_remote(G_APPLICATION(application)) != FALSE)
            return run(application, argc, argv);
        g_object_unref(application);

        if (velmora::without_program(request) != velmora::WithoutProgram::start_in_background) {
            std::fprintf(stderr, "%s\n", velmora::k_not_running_text.data());
            return velmora::k_exit_not_running;
        }
        if (registered && !session_bus) {
            // Nothing to hand over to: this launch becomes the program.
            return run(new_application(G_APPLICATION_HANDLES_COMMAND_LINE, launch), argc, argv);
        }
        if (started) {
            std::fprintf(stderr, "velmora: Velmora started but does not answer\n");
            return velmora::k_exit_refused;
        }
        velmora::Status start = velmora::start_in_background(
            k_background_option, k_application_id,
            std::chrono::duration_cast<std::chrono::milliseconds>(k_background_start_limit));
        if (!start) {
            std::fprintf(stderr, "velmora: %s\n", start.error().c_str());
            return velmora::k_exit_refused;
        }
        started = true;
    }
}

} // namespace

int main(int argc, char** argv) {
    g_set_print_handler(print_utf8);
    g_set_printerr_handler(printerr_utf8);

    // Options are checked here, before anything is handed over: a wrong option changes nothing.
    gchar** args = g_strdupv(argv);
    velmora::Result<Arguments> arguments = parse_arguments(args, true);
    g_strfreev(args);
    velmora::Result<velmora::CommandLineRequest> request =
        arguments ? velmora::make_request(arguments->options) : velmora::Error{arguments.error()};
    if (!request) {
        std::fprintf(stderr, "velmora: %s\nTry 'velmora --help' for the options.\n", request.error().c_str());
        return velmora::k_exit_usage;
    }
    if (request->kind == velmora::CommandLineRequest::Kind::version) {
        std::printf("Velmora %s\n", VELMORA_VERSION);
        return velmora::k_exit_ok;
    }

    Launch launch{arguments->automation,
                  arguments->background && request->kind == velmora::CommandLineRequest::Kind::none};
    // Nothing in the window draws through GL (the page is drawn in software), so GDK need not load and probe
    // the GL drivers when it opens the display, which is a good part of the start on software GL. A value the
    // user set stays.
    g_setenv("GDK_GL", "disable", FALSE);
    if (launch.automation) {
        // Tests run several programs side by side: none of them claims the name.
        const auto flags =
            static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_NON_UNIQUE);
        return run(new_application(flags, launch), argc, argv);
    }
    if (request->kind == velmora::CommandLineRequest::Kind::none)
        return run_program(argc, argv, launch);
    return run_launcher(argc, argv, *request, launch);
}
