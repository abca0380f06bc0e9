#pragma once

// The one process-wide keep-awake request. Holding twice is holding once; every release ends it, whichever
// thread held it. It keeps the system from sleeping on its own but never blocks an explicit sleep.

namespace velmora {

class KeepAwake {
public:
    virtual ~KeepAwake() = default;
    virtual void hold() = 0;
    virtual void release() = 0;
};

} // namespace velmora
