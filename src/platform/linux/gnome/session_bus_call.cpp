// Blocking GDBus method calls and property access on the session bus, with a bounded wait and errors as
// texts.

#include "platform/linux/gnome/session_bus_call.h"

#include <string>

namespace velmora {

namespace {

constexpr const char* properties_interface = "org.freedesktop.DBus.Properties";

// Takes ownership of a floating reference, so that every path below can release it the same way.
VariantPtr adopt(GVariant* parameters) {
    return VariantPtr(parameters != nullptr ? g_variant_ref_sink(parameters) : nullptr);
}

std::string take_error_text(GError* error) {
    g_dbus_error_strip_remote_error(error);
    std::string text = error->message;
    g_error_free(error);
    return text;
}

} // namespace

Result<VariantPtr> call_method(GDBusConnection* bus, const BusObject& object, const char* method,
                               GVariant* parameters, const char* reply_type, int timeout_ms,
                               GDBusCallFlags flags) {
    VariantPtr owned = adopt(parameters);
    if (bus == nullptr)
        return make_error("The session bus cannot be reached");
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, object.name, object.path, object.interface, method, owned.get(),
        reply_type != nullptr ? G_VARIANT_TYPE(reply_type) : nullptr, flags, timeout_ms, nullptr, &error);
    if (reply == nullptr)
        return make_error(take_error_text(error));
    return VariantPtr(reply);
}

void send_method(GDBusConnection* bus, const BusObject& object, const char* method, GVariant* parameters) {
    VariantPtr owned = adopt(parameters);
    if (bus == nullptr)
        return;
    // Without a callback GDBus marks the message as expecting no reply and needs no main context for it.
    g_dbus_connection_call(bus, object.name, object.path, object.interface, method, owned.get(), nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
}

Result<VariantPtr> get_property(GDBusConnection* bus, const BusObject& object, const char* property,
                                int timeout_ms) {
    Result<VariantPtr> reply =
        call_method(bus, {object.name, object.path, properties_interface}, "Get",
                    g_variant_new("(ss)", object.interface, property), "(v)", timeout_ms);
    if (!reply)
        return make_error(reply.error());
    GVariant* value = nullptr;
    g_variant_get(reply->get(), "(v)", &value);
    return VariantPtr(value);
}

Status set_property(GDBusConnection* bus, const BusObject& object, const char* property, GVariant* value,
                    int timeout_ms) {
    Result<VariantPtr> reply =
        call_method(bus, {object.name, object.path, properties_interface}, "Set",
                    g_variant_new("(ssv)", object.interface, property, value), "()", timeout_ms);
    if (!reply)
        return make_error(reply.error());
    return Status::success();
}

} // namespace velmora
