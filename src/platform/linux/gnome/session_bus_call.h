#pragma once

// Blocking GDBus method calls and property access on the session bus, with a bounded wait and errors as
// texts.

#include "core/result.h"

#include <gio/gio.h>
#include <memory>

namespace velmora {

struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// The object a call goes to: the service's bus name, the object's path and the interface.
struct BusObject {
    const char* name;
    const char* path;
    const char* interface;
};

// Calls `method` and waits at most `timeout_ms` for the answer, which must be of `reply_type` (a tuple type
// string such as "(u)"; null accepts any). `parameters` may be floating or null and is always consumed. A
// null `bus` is an error. Unless `flags` say otherwise no service is started for the call, so a name without
// an owner fails at once. The error is the service's or the bus's text, without GDBus's "GDBus.Error:<name>:
// " prefix.
Result<VariantPtr> call_method(GDBusConnection* bus, const BusObject& object, const char* method,
                               GVariant* parameters, const char* reply_type, int timeout_ms,
                               GDBusCallFlags flags = G_DBUS_CALL_FLAGS_NO_AUTO_START);

// Sends a method call without waiting for, or asking for, an answer; for calls whose outcome changes nothing
// for the caller. `parameters` may be floating and is consumed.
void send_method(GDBusConnection* bus, const BusObject& object, const char* method, GVariant* parameters);

// org.freedesktop.DBus.Properties Get and Set of a property of `object`'s interface. Get gives the value
// itself, without its variant box.
Result<VariantPtr> get_property(GDBusConnection* bus, const BusObject& object, const char* property,
                                int timeout_ms);
Status set_property(GDBusConnection* bus, const BusObject& object, const char* property, GVariant* value,
                    int timeout_ms);

} // namespace velmora
