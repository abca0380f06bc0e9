/*
 * Passes one hold or release on to a list of keep-awake parts, keeping the mutex for the whole
 * loop; an empty list does nothing.
 */
#include "system/combined_keep_awake.h"

#include <utility>

namespace velmora {

CombinedKeepAwake::CombinedKeepAwake(std::vector<KeepAwake*> parts) : m_parts(std::move(parts)) {}

void CombinedKeepAwake::hold() {
    std::lock_guard guard(m_lock);
    for (KeepAwake* part : m_parts)
        part->hold();
}

void CombinedKeepAwake::release() {
    std::lock_guard guard(m_lock);
    for (auto part = m_parts.rbegin(); part != m_parts.rend(); ++part)
        (*part)->release();
}

} // namespace velmora
