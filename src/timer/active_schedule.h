#pragma once

// active_schedule.json: the saved form of a started countdown or clock-time timer, or of a timer waiting for
// a program to end, so that the next start of the program can take it up again. Idle timers are never saved.
// No lock guards the file: the timer operations and the worker save and delete it with the timer lock held,
// and the restore reads it before any command can arrive.

#include "core/json.h"
#include "core/result.h"
#include "platform/data_location.h"
#include "platform/process_watch.h"
#include "timer/timer_types.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

struct ActiveSchedule {
    TimerMode mode = TimerMode::countdown;
    PowerAction action = PowerAction::shutdown;
    // The text a clock-time timer was started with; absent for a countdown.
    std::optional<std::string> target_time_str;
    // The end moment in RFC 3339 form. Kept as text: a file with a malformed moment still reads, and only
    // the restore of a countdown decides what to do with it.
    std::optional<std::string> target_timestamp;
    std::uint64_t initial_seconds = 0;
    bool is_daily = false;
    std::optional<std::string> created_at;
    // The program an after_program timer waits for (its identity and name; no title). Written only for
    // that mode, so the files of the other modes keep their seven keys.
    std::optional<RunningProgram> program;

    friend bool operator==(const ActiveSchedule&, const ActiveSchedule&) = default;
};

// The seven keys in their fixed order, absent values as null, then "program" ({"pid", "start_time", "name"})
// when there is one.
Json to_json(const ActiveSchedule& schedule);
// The bytes of active_schedule.json: pretty, two-space indent, no line break after the closing brace.
std::string active_schedule_file_text(const ActiveSchedule& schedule);

// Reads a whole file text strictly: one JSON object in UTF-8 with no trailing content and no duplicated key;
// `mode`, `action` and `initial_seconds` required, `mode` a TimerMode name and `action` a PowerAction name,
// the optional texts strings or null, `is_daily` a boolean, `program` null or an object with all three of
// its keys; unknown keys skipped.
Result<ActiveSchedule> parse_active_schedule(std::string_view text);

class ActiveScheduleFile {
public:
    explicit ActiveScheduleFile(const DataLocation& data) : m_data(data) {}

    std::filesystem::path path() const;

    // Replaces the whole file through a temporary file and a rename; the error is the operating system's
    // text.
    Status save(const ActiveSchedule& schedule);
    // Deletes the file if it exists; every failure is ignored.
    void remove();
    // The saved timer, or nothing when the file is missing, cannot be read or breaks the reading rules.
    std::optional<ActiveSchedule> read() const;

private:
    const DataLocation& m_data;
};

} // namespace velmora
