// The page's command channel: the first byte picks one of the table's commands (its value modulo their
// count), the rest is the call's argument JSON, read by the same strict reader as the page's messages. Each
// input runs against a fresh program over fakes (its own data folder, a fixed clock, recording power actions
// that never touch the machine), so that every input is reproducible on its own. The first byte divided by
// the count sets the program up first: no timer, a running countdown, a paused one or a running idle timer,
// each with or without two stored tasks. Every call ends in a result or an error text.

#include "shell/command_table.h"

#include "fakes/test_app.h"
#include "fuzz_support.h"
#include "settings/app_settings.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace velmora;

namespace {

void set_up(testing::TestApp& program, unsigned choice) {
    TimerCommands& timer = program.app.timer_commands();
    switch (choice % 5) {
    case 1:
        static_cast<void>(timer.start_countdown(3600, PowerAction::shutdown));
        break;
    case 2:
        static_cast<void>(timer.start_countdown(90, PowerAction::sleep));
        static_cast<void>(timer.pause_timer());
        break;
    case 3:
        static_cast<void>(timer.start_idle_timer(600, PowerAction::lock));
        break;
    case 4:
        // A timer waiting for a program the fuzzed calls may list, choose, or name wrongly.
        program.process_watch.start(4242, "render");
        static_cast<void>(timer.start_after_program(4242, std::nullopt, PowerAction::hibernate));
        break;
    default:
        break;
    }
    if (choice / 5 % 2 == 1) {
        ScheduledTaskItem daily;
        daily.id = "1741206000000";
        daily.title = "Night";
        daily.action = PowerAction::hibernate;
        daily.target_time = "23:30";
        daily.repeat = "daily";
        daily.created_at = "2025-01-01T00:00:00+00:00";
        ScheduledTaskItem once = daily;
        once.id = "once-1";
        once.action = PowerAction::restart;
        once.target_time = "08:15";
        once.target_date = "2025-01-02";
        once.repeat = "once";
        once.enabled = false;
        static_cast<void>(program.app.task_commands().save_tasks({daily, once}));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::span<const std::string_view> names = CommandTable::command_names();
    const std::string_view name = names[data[0] % names.size()];
    Result<Json> arguments = parse_json_strict(fuzzing::input_text(data + 1, size - 1));
    if (!arguments)
        return 0;

    testing::TestApp program;
    set_up(program, data[0] / static_cast<unsigned>(names.size()));
    CommandTable commands(program.app);
    Result<Json> answer = commands.dispatch(name, *arguments);
    if (!answer) {
        fuzzing::require(!answer.error().empty(), "a refused command says why");
        fuzzing::require(parse_json_strict(to_compact_json(Json(answer.error()))).ok(),
                         "an error text reaches the page as JSON");
        return 0;
    }

    // The page reads the answer with the same strict reader: it must be valid JSON, and the same value.
    Result<Json> sent = parse_json_strict(to_compact_json(*answer));
    fuzzing::require(sent && *sent == *answer, "an answer reaches the page as the value it is");
    if (answer->is_object()) {
        if (auto end = answer->find("target_timestamp"); end != answer->end() && end->is_string())
            fuzzing::require(parse_rfc3339(end->get<std::string>()).has_value(),
                             "a timer's end reaches the page as an RFC 3339 date-time");
    }
    if (name == "save_settings") {
        Result<AppSettings> saved = settings_from_json(arguments->at("newSettings"));
        fuzzing::require(saved && program.app.settings().load_settings() == *saved,
                         "saved settings load as they were saved");
    }
    fuzzing::require(program.power != nullptr, "the program's power actions are the recording fake");
    return 0;
}
