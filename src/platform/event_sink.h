#pragma once

// Events to every page listener. May be called from any thread; delivery failures are dropped.

#include "core/json.h"

#include <string_view>

namespace velmora {

class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(std::string_view event, const Json& payload) = 0;
};

} // namespace velmora
