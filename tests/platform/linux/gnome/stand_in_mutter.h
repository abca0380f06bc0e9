#pragma once

// Stand-ins for mutter's idle monitor and display configuration on a private bus, as recorders whose answers
// the tests choose.

#include "platform/linux/private_bus.h"

#include <cstdint>
#include <gio/gio.h>
#include <mutex>
#include <string>
#include <vector>

namespace velmora::testing {

// How a stand-in answers a call.
enum class Answer {
    normally,
    // An error reply.
    with_error,
    // No reply until answer_held_calls(), so that the caller's timeout runs out first.
    never,
};

// One call as a stand-in saw it: the method and its one numeric argument, if it has one.
struct RecordedCall {
    std::string method;
    std::int64_t argument = 0;

    bool operator==(const RecordedCall&) const = default;
};

// org.gnome.Mutter.IdleMonitor at /org/gnome/Mutter/IdleMonitor/Core: GetIdletime answers idle_ms(),
// AddUserActiveWatch hands out ids counting up from first_watch_id, RemoveWatch is recorded, and fire() emits
// WatchFired like mutter does on input.
class StandInIdleMonitor {
public:
    static constexpr std::uint32_t first_watch_id = 41;

    explicit StandInIdleMonitor(const PrivateBus& bus);
    ~StandInIdleMonitor();

    const StandInService& service() const { return m_service; }

    void set_idle_ms(std::uint64_t milliseconds);
    void answer_get_idletime(Answer answer);
    void answer_add_watch(Answer answer);
    // Emits WatchFired for a new watch before AddUserActiveWatch answers, as mutter may when input comes
    // while the caller waits for the answer.
    void fire_before_add_watch_answers(bool fire);
    // Replies to every call held back so far, with the idle time.
    void answer_held_calls();

    bool fire(std::uint32_t watch_id);
    std::vector<RecordedCall> calls() const;
    // The calls of one method only.
    std::vector<RecordedCall> calls(const std::string& method) const;

private:
    void handle(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation);

    mutable std::mutex m_lock;
    std::uint64_t m_idle_ms = 0;
    Answer m_get_idletime = Answer::normally;
    Answer m_add_watch = Answer::normally;
    bool m_fire_before_answer = false;
    std::uint32_t m_next_watch_id = first_watch_id;
    std::vector<RecordedCall> m_calls;
    std::vector<GDBusMethodInvocation*> m_held;
    StandInService m_service; // last: it calls into the members above from its own thread
};

// One monitor as GetCurrentState names it.
struct MonitorIdentity {
    std::string connector;
    std::string vendor;
    std::string product;
    std::string serial;
};

// org.gnome.Mutter.DisplayConfig at /org/gnome/Mutter/DisplayConfig with its PowerSaveMode property: Get
// answers the current mode, Set records the new one (as a "Set" call) and keeps it. GetCurrentState names
// the monitors set_monitors gave (none at first), with no modes and no properties.
class StandInDisplayConfig {
public:
    explicit StandInDisplayConfig(const PrivateBus& bus);

    const StandInService& service() const { return m_service; }

    void set_mode(std::int32_t mode);
    std::int32_t mode() const;
    // Error replies instead of answers.
    void refuse_get(bool refuse);
    void refuse_set(bool refuse);
    void set_monitors(std::vector<MonitorIdentity> monitors);
    // The modes set, in order.
    std::vector<std::int32_t> modes_set() const;

private:
    void handle(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation);

    mutable std::mutex m_lock;
    std::int32_t m_mode = 0;
    bool m_refuse_get = false;
    bool m_refuse_set = false;
    std::vector<std::int32_t> m_modes_set;
    std::vector<MonitorIdentity> m_monitors;
    StandInService m_service; // last: it calls into the members above from its own thread
};

} // namespace velmora::testing
