// The GtkApplication process entry: single instance over D-Bus, the window "main" and the event loop.

#include "shell/gtk/program.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <gtk/gtk.h>
#include <string_view>

namespace {

constexpr const char* k_application_id = "com.velmora.app";

// Reached from a global so that it stays reachable (and alive) until the process ends.
velmora::Program* g_program = nullptr;

struct Launch {
    bool automation = false;
};

void on_activate(GApplication* application, gpointer launch) {
    if (g_program != nullptr) {
        // A later launch handed its command line over: bring the window forward.
        g_program->bring_forward();
        return;
    }
    try {
        g_program =
            new velmora::Program(GTK_APPLICATION(application), static_cast<Launch*>(launch)->automation);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Velmora could not start: %s\n", error.what());
        std::exit(EXIT_FAILURE);
    }
}

// Every launch, first or later, arrives here in the primary instance. Its arguments are ignored.
int on_command_line(GApplication* application, GApplicationCommandLine*, gpointer) {
    g_application_activate(application);
    return EXIT_SUCCESS;
}

bool has_automation_flag(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--automation")
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // --automation (tests only): the program runs beside others without claiming the single-instance name
    // and accepts a WebDriver session.
    Launch launch{has_automation_flag(argc, argv)};
    // Nothing in the window draws through GL (the page is drawn in software), so GDK need not load and probe
    // the GL drivers when it opens the display, which is a good part of the start on software GL. A value the
    // user set stays.
    g_setenv("GDK_GL", "disable", FALSE);
    GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
    if (launch.automation)
        flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);

    GtkApplication* application = gtk_application_new(k_application_id, flags);
    g_signal_connect_data(application, "activate", reinterpret_cast<GCallback>(on_activate), &launch, nullptr,
                          G_CONNECT_DEFAULT);
    g_signal_connect_data(application, "command-line", reinterpret_cast<GCallback>(on_command_line), nullptr,
                          nullptr, G_CONNECT_DEFAULT);

    // Returns when the window "main" is gone (the program's only window) or in a later launch once the first
    // instance has taken its command line.
    const int status = g_application_run(G_APPLICATION(application), argc, argv);
    if (g_program != nullptr)
        g_program->shut_down();
    g_object_unref(application);
    return status;
}
