// The page's command channel: the first byte picks one of the table's commands, the rest is the call's
// argument JSON, read by the same strict reader as the page's messages. Each input runs against a fresh
// program over fakes (its own data folder, a fixed clock, recording power actions that never touch the
// machine), so that every input is reproducible on its own. Every call ends in a result or an error text.

#include "shell/command_table.h"

#include "fakes/test_app.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::span<const std::string_view> names = CommandTable::command_names();
    const std::string_view name = names[data[0] % names.size()];
    Result<Json> arguments = parse_json_strict(fuzzing::input_text(data + 1, size - 1));
    if (!arguments)
        return 0;

    testing::TestApp program;
    CommandTable commands(program.app);
    Result<Json> answer = commands.dispatch(name, *arguments);
    if (answer)
        static_cast<void>(to_compact_json(*answer));
    else
        fuzzing::require(!answer.error().empty(), "a refused command says why");
    fuzzing::require(program.power != nullptr, "the program's power actions are the recording fake");
    return 0;
}
