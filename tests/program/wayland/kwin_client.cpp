// A KWin client of the program tests: input through KDE's org_kde_kwin_fake_input, and what the compositor
// offers and says of its outputs' power, read through the registry and org_kde_kwin_dpms.
//
// It reads one command a line on standard input and answers each with one line on standard output, written
// after a round trip, so that the compositor has handled the request by the time the answer arrives:
//
//   globals           "globals NAME NAME ...": every global the compositor announced to this client
//   key CODE          a press and a release of a Linux key code      -> "ok", or "error TEXT"
//   move DX DY        relative pointer motion in logical pixels      -> "ok", or "error TEXT"
//   button CODE       a press and a release of a Linux button code   -> "ok", or "error TEXT"
//   dpms              "dpms SUPPORTED:MODE ...", one per output as KWin describes it to a new DPMS object
//   inhibit           maps a small window of its own that holds an idle inhibitor       -> "ok"
//   uninhibit         destroys the inhibitor and the window                             -> "ok"
//
// KWin hands org_kde_kwin_fake_input only to programs whose desktop file lists it in
// X-KDE-Wayland-Interfaces, so without one the input commands answer with an error.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dpms-client-protocol.h>
#include <fake-input-client-protocol.h>
#include <idle-inhibit-unstable-v1-client-protocol.h>
#include <iostream>
#include <list>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>
#include <wayland-client.h>
#include <xdg-shell-client-protocol.h>

namespace {

// A window of the client's own, mapped with one white buffer, and the idle inhibitor on its surface.
struct InhibitingWindow {
    wl_surface* surface = nullptr;
    xdg_surface* shell_surface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    wl_buffer* buffer = nullptr;
    zwp_idle_inhibitor_v1* inhibitor = nullptr;
    bool configured = false;
};

struct Client {
    wl_display* display = nullptr;
    org_kde_kwin_fake_input* fake_input = nullptr;
    org_kde_kwin_dpms_manager* dpms = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wm_base = nullptr;
    zwp_idle_inhibit_manager_v1* inhibit_manager = nullptr;
    std::vector<wl_output*> outputs;
    std::vector<std::string> globals;
    std::optional<InhibitingWindow> window;
};

void handle_ping(void*, xdg_wm_base* wm_base, std::uint32_t serial) {
    xdg_wm_base_pong(wm_base, serial);
}

const xdg_wm_base_listener wm_base_listener = {handle_ping};

void handle_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                   std::uint32_t version) {
    auto* client = static_cast<Client*>(data);
    client->globals.emplace_back(interface);
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0) {
        client->fake_input = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, version < 4 ? version : 4));
    } else if (std::strcmp(interface, org_kde_kwin_dpms_manager_interface.name) == 0) {
        client->dpms = static_cast<org_kde_kwin_dpms_manager*>(
            wl_registry_bind(registry, name, &org_kde_kwin_dpms_manager_interface, 1));
    } else if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        client->compositor =
            static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        client->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        client->wm_base =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(client->wm_base, &wm_base_listener, nullptr);
    } else if (std::strcmp(interface, zwp_idle_inhibit_manager_v1_interface.name) == 0) {
        client->inhibit_manager = static_cast<zwp_idle_inhibit_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_idle_inhibit_manager_v1_interface, 1));
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        client->outputs.push_back(
            static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1)));
    }
}

void handle_global_remove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener registry_listener = {handle_global, handle_global_remove};

struct DpmsState {
    std::optional<std::uint32_t> supported;
    std::optional<std::uint32_t> mode;
};

void handle_supported(void* data, org_kde_kwin_dpms*, std::uint32_t supported) {
    static_cast<DpmsState*>(data)->supported = supported;
}
void handle_mode(void* data, org_kde_kwin_dpms*, std::uint32_t mode) {
    static_cast<DpmsState*>(data)->mode = mode;
}
void handle_done(void*, org_kde_kwin_dpms*) {}

const org_kde_kwin_dpms_listener dpms_listener = {handle_supported, handle_mode, handle_done};

std::string dpms_states(Client& client) {
    if (client.dpms == nullptr)
        return "error no org_kde_kwin_dpms_manager";
    std::list<DpmsState> states;
    std::vector<org_kde_kwin_dpms*> objects;
    for (wl_output* output : client.outputs) {
        org_kde_kwin_dpms* object = org_kde_kwin_dpms_manager_get(client.dpms, output);
        org_kde_kwin_dpms_add_listener(object, &dpms_listener, &states.emplace_back());
        objects.push_back(object);
    }
    wl_display_roundtrip(client.display);
    std::string line = "dpms";
    for (const DpmsState& state : states) {
        line += ' ';
        line += state.supported ? std::to_string(*state.supported) : "?";
        line += ':';
        line += state.mode ? std::to_string(*state.mode) : "?";
    }
    for (org_kde_kwin_dpms* object : objects)
        org_kde_kwin_dpms_release(object);
    return line;
}

void handle_surface_configure(void* data, xdg_surface* shell_surface, std::uint32_t serial) {
    xdg_surface_ack_configure(shell_surface, serial);
    static_cast<InhibitingWindow*>(data)->configured = true;
}

const xdg_surface_listener surface_listener = {handle_surface_configure};

void handle_toplevel_configure(void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {}
void handle_toplevel_close(void*, xdg_toplevel*) {}

// Bound at version 1, so the later events never come.
const xdg_toplevel_listener toplevel_listener = {handle_toplevel_configure, handle_toplevel_close, nullptr,
                                                 nullptr};

// A white buffer of `size` × `size` pixels in shared memory.
wl_buffer* white_buffer(wl_shm* shm, int size) {
    const int stride = size * 4;
    const int bytes = stride * size;
    const int fd = memfd_create("velmora-kwin-client", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, bytes) != 0) {
        if (fd >= 0)
            close(fd);
        return nullptr;
    }
    void* pixels = mmap(nullptr, static_cast<std::size_t>(bytes), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels != MAP_FAILED) {
        std::memset(pixels, 0xff, static_cast<std::size_t>(bytes));
        munmap(pixels, static_cast<std::size_t>(bytes));
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, bytes);
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, size, size, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

std::string inhibit(Client& client) {
    if (client.window)
        return "error the window is already there";
    if (client.compositor == nullptr || client.shm == nullptr || client.wm_base == nullptr ||
        client.inhibit_manager == nullptr)
        return "error the compositor offers no windows or no idle inhibitors";
    InhibitingWindow& window = client.window.emplace();
    window.surface = wl_compositor_create_surface(client.compositor);
    window.shell_surface = xdg_wm_base_get_xdg_surface(client.wm_base, window.surface);
    xdg_surface_add_listener(window.shell_surface, &surface_listener, &window);
    window.toplevel = xdg_surface_get_toplevel(window.shell_surface);
    xdg_toplevel_add_listener(window.toplevel, &toplevel_listener, &window);
    xdg_toplevel_set_title(window.toplevel, "Velmora test inhibitor");
    wl_surface_commit(window.surface);
    while (!window.configured) {
        if (wl_display_dispatch(client.display) < 0)
            return "error the connection to the compositor broke";
    }
    window.buffer = white_buffer(client.shm, 64);
    if (window.buffer == nullptr)
        return "error no shared memory for the window";
    window.inhibitor = zwp_idle_inhibit_manager_v1_create_inhibitor(client.inhibit_manager, window.surface);
    wl_surface_attach(window.surface, window.buffer, 0, 0);
    wl_surface_damage(window.surface, 0, 0, 64, 64);
    wl_surface_commit(window.surface);
    return "ok";
}

void uninhibit(Client& client) {
    if (!client.window)
        return;
    InhibitingWindow& window = *client.window;
    if (window.inhibitor != nullptr)
        zwp_idle_inhibitor_v1_destroy(window.inhibitor);
    xdg_toplevel_destroy(window.toplevel);
    xdg_surface_destroy(window.shell_surface);
    wl_surface_destroy(window.surface);
    if (window.buffer != nullptr)
        wl_buffer_destroy(window.buffer);
    client.window.reset();
}

// Reads the next command line from standard input, answering the compositor meanwhile: KWin pings the
// window and takes a client that does not answer for a hung one. False at the end of the input or when the
// connection broke.
bool next_line(wl_display* display, std::string& line) {
    static std::string pending;
    for (;;) {
        if (const std::size_t end = pending.find('\n'); end != std::string::npos) {
            line = pending.substr(0, end);
            pending.erase(0, end + 1);
            return true;
        }
        while (wl_display_prepare_read(display) != 0)
            wl_display_dispatch_pending(display);
        wl_display_flush(display);
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wl_display_get_fd(display), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            wl_display_cancel_read(display);
            return false;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            if (wl_display_read_events(display) < 0)
                return false;
        } else {
            wl_display_cancel_read(display);
        }
        if (wl_display_dispatch_pending(display) < 0)
            return false;
        if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
            char buffer[256];
            const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0)
                return false;
            pending.append(buffer, static_cast<std::size_t>(got));
        }
    }
}

} // namespace

int main() {
    Client client;
    client.display = wl_display_connect(nullptr);
    if (client.display == nullptr) {
        std::fprintf(stderr, "no Wayland compositor to connect to\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(client.display);
    wl_registry_add_listener(registry, &registry_listener, &client);
    wl_display_roundtrip(client.display);
    if (client.fake_input != nullptr)
        org_kde_kwin_fake_input_authenticate(client.fake_input, "Velmora's tests",
                                             "Input for the program tests");
    wl_display_roundtrip(client.display);
    std::cout << "ready" << std::endl;

    std::string line;
    while (next_line(client.display, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        std::string answer = "ok";
        const bool input = command == "key" || command == "move" || command == "button";
        if (command == "globals") {
            answer = "globals";
            for (const std::string& name : client.globals)
                answer += ' ' + name;
        } else if (command == "dpms") {
            answer = dpms_states(client);
        } else if (command == "inhibit") {
            answer = inhibit(client);
        } else if (command == "uninhibit") {
            uninhibit(client);
        } else if (input && client.fake_input == nullptr) {
            answer = "error the compositor offers no org_kde_kwin_fake_input to this program";
        } else if (command == "key") {
            std::uint32_t code = 0;
            words >> code;
            org_kde_kwin_fake_input_keyboard_key(client.fake_input, code, WL_KEYBOARD_KEY_STATE_PRESSED);
            org_kde_kwin_fake_input_keyboard_key(client.fake_input, code, WL_KEYBOARD_KEY_STATE_RELEASED);
        } else if (command == "move") {
            double dx = 0;
            double dy = 0;
            words >> dx >> dy;
            org_kde_kwin_fake_input_pointer_motion(client.fake_input, wl_fixed_from_double(dx),
                                                   wl_fixed_from_double(dy));
        } else if (command == "button") {
            std::uint32_t code = 0;
            words >> code;
            org_kde_kwin_fake_input_button(client.fake_input, code, WL_POINTER_BUTTON_STATE_PRESSED);
            org_kde_kwin_fake_input_button(client.fake_input, code, WL_POINTER_BUTTON_STATE_RELEASED);
        } else {
            answer = "error unknown command " + command;
        }
        if (wl_display_roundtrip(client.display) < 0)
            answer = "error the connection to the compositor broke";
        std::cout << answer << std::endl;
    }
    wl_display_disconnect(client.display);
    return 0;
}
