#pragma once

// Start with Windows: the value "Velmora" under the current user's Run key. Only the value's presence
// counts as registered; its data is the quoted path of the running executable.

#include "platform/autostart.h"
#include "platform/run_key_registry.h"

namespace velmora {

class WindowsRunKeyAutostart final : public AutostartStore {
public:
    explicit WindowsRunKeyAutostart(RunKeyRegistry& registry) : m_registry(registry) {}

    // False when the key cannot be opened or the value cannot be queried.
    bool is_autostart_registered() override;

    // Enabling writes the value (replacing an older path); disabling deletes it, and a value that does not
    // exist is no error. The key is closed after every successful open.
    Status set_autostart(bool enable) override;

private:
    RunKeyRegistry& m_registry;
};

} // namespace velmora
