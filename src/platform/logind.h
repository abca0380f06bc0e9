#pragma once

// The login manager's calls that the Linux power actions and keep-awake use. Each failure carries the text
// the login manager (or the bus) gave.

#include "core/result.h"

#include <memory>

namespace velmora {

class Logind {
public:
    virtual ~Logind() = default;
    // `forced` skips inhibitors (the *WithFlags calls with SD_LOGIND_SKIP_INHIBITORS or interactive false).
    virtual Status power_off(bool forced) = 0;
    virtual Status reboot(bool forced) = 0;
    virtual Status suspend(bool forced) = 0;
    virtual Status hibernate(bool forced) = 0;
    virtual Status lock_session() = 0;      // the program's own session
    virtual Status terminate_session() = 0; // the program's own session
};

} // namespace velmora
