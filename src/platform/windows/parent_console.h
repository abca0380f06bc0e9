#pragma once

// Where a launch from a terminal prints: the program has no console of its own (it is a GUI program), so it
// writes to the standard handles its starter gave it (a redirection, a pipe) or else to the console of the
// process that started it.

#include <string_view>

namespace velmora {

class ParentConsole {
public:
    // Attaches to the parent's console only when a stream has no handle of its own; nothing when the parent
    // has no console either (the text then has nowhere to go and is dropped).
    ParentConsole();
    ~ParentConsole();
    ParentConsole(const ParentConsole&) = delete;
    ParentConsole& operator=(const ParentConsole&) = delete;

    // UTF-8 text as it is: to a console as its UTF-16 characters (any code page), elsewhere as its bytes.
    void out(std::string_view text);
    void err(std::string_view text);

private:
    void* m_out = nullptr;         // HANDLE
    void* m_err = nullptr;         // HANDLE
    void* m_console_out = nullptr; // HANDLE of CONOUT$, closed at the end
};

} // namespace velmora
