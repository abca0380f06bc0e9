#pragma once

// Whether mutter drives only virtual monitors of its own (org.gnome.Mutter.DisplayConfig GetCurrentState).

#include <gio/gio.h>

namespace velmora {

// True when mutter answers and every monitor it reports is one of the virtual monitors a headless mutter
// makes for `--virtual-monitor` (vendor "MetaVendor", product "MetaVirtualMonitor"): a compositor with no
// real screen, where switching the display's power darkens nothing a person looks at. False when mutter
// cannot be asked, reports no monitor, or drives any other monitor (a real screen, a virtual machine's, a
// screen-sharing one).
bool mutter_drives_only_virtual_monitors(GDBusConnection* session_bus);

} // namespace velmora
