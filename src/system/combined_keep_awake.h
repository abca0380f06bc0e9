#pragma once

// Several keep-awake requests held and released as one, such as a login manager lock beside the desktop's own
// inhibitor, where no single one is honoured by everything that may put the system to sleep.

#include "platform/keep_awake.h"

#include <mutex>
#include <vector>

namespace velmora {

// Each part keeps its own rules (holding twice is holding once, any release ends it); this only keeps the
// parts together: holds and releases from different threads are carried out one after another, so the parts
// never end up some held and some released. Releasing goes through the parts in reverse order.
class CombinedKeepAwake final : public KeepAwake {
public:
    // The parts are not owned and must outlive this object.
    explicit CombinedKeepAwake(std::vector<KeepAwake*> parts);

    void hold() override;
    void release() override;

private:
    std::mutex m_lock;
    std::vector<KeepAwake*> m_parts;
};

} // namespace velmora
