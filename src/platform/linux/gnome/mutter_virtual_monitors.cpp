// Whether mutter drives only virtual monitors of its own (org.gnome.Mutter.DisplayConfig GetCurrentState).

#include "platform/linux/gnome/mutter_virtual_monitors.h"

#include "platform/linux/gnome/mutter_names.h"
#include "platform/linux/gnome/session_bus_call.h"

#include <string_view>

namespace velmora {

namespace {

// A single GetCurrentState call, waiting at most this long, supplies the monitor list, and the
// first entry that is not mutter's own virtual monitor settles the answer as false.
constexpr int k_call_timeout_ms = 5000;

} // namespace

bool mutter_drives_only_virtual_monitors(GDBusConnection* session_bus) {
    Result<VariantPtr> reply =
        call_method(session_bus, mutter_display_config, "GetCurrentState", nullptr,
                    "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})", k_call_timeout_ms);
    if (!reply)
        return false;
    // Child 0 of the reply is the leading number (u); child 1 is the array of monitors.
    VariantPtr monitors(g_variant_get_child_value(reply->get(), 1));
    const gsize count = g_variant_n_children(monitors.get());
    // Without this test an empty list would skip the loop and come out as true.
    if (count == 0)
        return false;
    for (gsize i = 0; i < count; ++i) {
        const char* connector = nullptr;
        const char* vendor = nullptr;
        const char* product = nullptr;
        const char* serial = nullptr;
        VariantPtr monitor(g_variant_get_child_value(monitors.get(), i));
        VariantPtr identity(g_variant_get_child_value(monitor.get(), 0));
        // The & forms borrow the strings from identity, which must stay alive through the
        // comparison; none of them is freed here.
        g_variant_get(identity.get(), "(&s&s&s&s)", &connector, &vendor, &product, &serial);
        if (std::string_view(vendor) != "MetaVendor" || std::string_view(product) != "MetaVirtualMonitor")
            return false;
    }
    return true;
}

} // namespace velmora
