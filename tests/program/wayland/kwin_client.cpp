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
//
// KWin hands org_kde_kwin_fake_input only to programs whose desktop file lists it in
// X-KDE-Wayland-Interfaces, so without one the input commands answer with an error.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dpms-client-protocol.h>
#include <fake-input-client-protocol.h>
#include <iostream>
#include <list>
#include <optional>
#include <sstream>
#include <string>
#include <vector>
#include <wayland-client.h>

namespace {

struct Client {
    wl_display* display = nullptr;
    org_kde_kwin_fake_input* fake_input = nullptr;
    org_kde_kwin_dpms_manager* dpms = nullptr;
    std::vector<wl_output*> outputs;
    std::vector<std::string> globals;
};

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
    while (std::getline(std::cin, line)) {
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
