#pragma once

// The 32 commands of the page channel: exact, case-sensitive names; arguments decoded in table order before
// any command code runs; results as JSON values (the shell writes them compactly).

#include "core/json.h"
#include "core/result.h"

#include <span>
#include <string_view>

namespace velmora {

class App;
struct CommandLineAnswer;
struct CommandLineRequest;

class CommandTable {
public:
    explicit CommandTable(App& app);

    // `args` is the call's argument object (null counts as an empty object). Errors are the texts the page
    // receives: "command {} not found", "invalid args `{}` for command `{}`: {}",
    // "command {} missing required key {}", or the command's own text.
    Result<Json> dispatch(std::string_view name, const Json& args);

    static std::span<const std::string_view> command_names();

private:
    App& m_app;
};

// A later launch's timer command or --status, run through `commands` with the stored language and last
// action. Nothing unwinds out: an exception becomes a refusal with its text.
CommandLineAnswer answer_launch(App& app, CommandTable& commands, const CommandLineRequest& request);

} // namespace velmora
