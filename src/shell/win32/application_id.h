#pragma once

// The Windows program's application identifier, which names its single-instance lock.

namespace velmora {

inline constexpr wchar_t k_application_id[] = L"com.velmora.app";

} // namespace velmora
