#pragma once

// Whether this process can put top-level windows on a desktop. Wine draws windows and the notification area
// on an X display; without one no top-level window exists, and the tests that need one are skipped.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace velmora::testing {

inline bool desktop_available() {
    HWND window =
        CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr)
        return false;
    DestroyWindow(window);
    return true;
}

} // namespace velmora::testing
