// What the scheduler tools print for a query, read as the program reads it: systemctl's "show" properties
// and schtasks' CSV line. Both readers get every input; an answer names nothing beyond its own line.

#include "fuzz_support.h"
#include "tasks/scheduler/schtasks_scheduler.h"
#include "tasks/scheduler/systemd_scheduler.h"

#include <cstddef>
#include <cstdint>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzzing::input_text(data, size);

    if (std::optional<TaskQueryInfo> shown = read_systemctl_show("Velmora_Task_1", text)) {
        fuzzing::require(shown->name == "Velmora_Task_1", "the answer keeps the entry's name");
        fuzzing::require(shown->status == "Ready" || shown->status == "Disabled",
                         "the status is a known word");
        fuzzing::require(!shown->next_run.empty() && shown->next_run.find('\n') == std::string::npos,
                         "the next run is one line's value");
    }

    if (std::optional<TaskQueryInfo> queried = read_schtasks_query(text)) {
        for (const std::string* field : {&queried->name, &queried->next_run, &queried->status})
            fuzzing::require(field->find('\n') == std::string::npos, "every field comes from the first line");
    }
    return 0;
}
