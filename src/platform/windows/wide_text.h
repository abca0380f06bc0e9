#pragma once

// UTF-8 and the UTF-16 text of the Win32 wide-character calls.

#include <string>
#include <string_view>

namespace velmora {

// Invalid UTF-8 becomes U+FFFD.
std::wstring widen(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view text);

} // namespace velmora
