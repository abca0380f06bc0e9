#pragma once

// The system's own texts for Win32 error codes and HRESULTs.

#include <string>

namespace velmora {

// The system's message for `code` in UTF-8, without the line break and spaces Windows ends it with; empty
// when the system has none.
std::string system_error_message(unsigned long code);

// The message, or "Windows error N" when the system has none.
std::string system_error_text(unsigned long code);

// An HRESULT's message without its closing full stop, followed by the code in hexadecimal, which is what a
// search finds: "Access is denied (0x80070005)", or "error 0x88890004" when the system has no message.
std::string hresult_text(long result);

} // namespace velmora
