#pragma once

// Windows hands a child one command-line string, which the child splits back into arguments. These build
// that string so that the usual splitting rule (the C runtime's and CommandLineToArgvW's) gives back
// exactly the arguments that were passed, whatever characters they hold.

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The argument unchanged when it is non-empty and holds no space, tab, newline, vertical tab or double
// quote. Otherwise it is wrapped in double quotes, every double quote inside is written as \", and the
// backslashes directly before a double quote or before the closing quote are doubled; other backslashes
// stay as they are.
std::string quote_windows_argument(std::string_view argument);

// The program and each argument quoted as above, separated by single spaces. A Windows program name holds
// no double quote, so quoting it this way reads back as the same name.
std::string build_windows_command_line(std::string_view program, const std::vector<std::string>& arguments);

} // namespace velmora
