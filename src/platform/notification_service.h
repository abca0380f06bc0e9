#pragma once

// The desktop's notification service (a title and a body, everything else at the service's defaults) and
// the fallback that is started when the service fails.

#include "core/result.h"

#include <string>

namespace velmora {

class NotificationService {
public:
    virtual ~NotificationService() = default;
    virtual Status show(const std::string& title, const std::string& body) = 0;
};

} // namespace velmora
