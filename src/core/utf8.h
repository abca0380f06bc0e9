#pragma once

// Text from outside the program (the output of child processes) made into valid UTF-8.

#include <string>
#include <string_view>

namespace velmora {

// Valid UTF-8 comes back unchanged. Every maximal subpart of an ill-formed sequence becomes one U+FFFD: a
// lead byte with as many of its continuation bytes as could still start a valid sequence, or else a single
// byte. Overlong forms, encoded surrogates (U+D800..U+DFFF) and values above U+10FFFF are ill-formed.
std::string repair_utf8(std::string_view bytes);

} // namespace velmora
