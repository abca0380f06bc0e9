#pragma once

// The user's programs as a test lays them out: programs started and ended by the test, refusals it chooses,
// and watches that see an end as soon as the test ends the program. Safe to use from a worker thread while
// the test changes it.

#include "platform/process_watch.h"
#include "timer/texts.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

// For test failure messages: the English text a person would read.
inline std::ostream& operator<<(std::ostream& out, const ProcessRefusal& refusal) {
    return out << process_refusal_text(refusal, "en");
}

} // namespace velmora

namespace velmora::testing {

class FakeProcessWatch final : public ProcessWatch {
public:
    // A running program; its start time tells it from a later one with the same id.
    RunningProgram start(std::uint32_t pid, std::string name, std::uint64_t start_time = 1000,
                         std::string title = {}) {
        std::lock_guard guard(m_state->lock);
        RunningProgram program{{pid, start_time}, std::move(name), std::move(title)};
        std::erase_if(m_state->running, [pid](const RunningProgram& p) { return p.identity.pid == pid; });
        m_state->running.push_back(program);
        return program;
    }

    // The program with this id ends; every watch on it sees the end.
    void end(std::uint32_t pid) {
        std::lock_guard guard(m_state->lock);
        std::erase_if(m_state->running, [pid](const RunningProgram& p) { return p.identity.pid == pid; });
    }

    // find_program and watch refuse this id so (another user's, the system's, cannot be watched).
    void refuse(std::uint32_t pid, ProcessRefusal::Reason reason, std::string detail = {}) {
        std::lock_guard guard(m_state->lock);
        m_refusals[pid] = ProcessRefusal{reason, pid, {}, std::move(detail)};
    }

    std::size_t watches_taken() const {
        std::lock_guard guard(m_state->lock);
        return m_watches;
    }

    std::vector<RunningProgram> list_programs() override {
        std::lock_guard guard(m_state->lock);
        std::vector<RunningProgram> programs = m_state->running;
        std::sort(programs.begin(), programs.end(), [](const RunningProgram& a, const RunningProgram& b) {
            return a.name != b.name ? a.name < b.name : a.identity.pid < b.identity.pid;
        });
        return programs;
    }

    ProcessResult<RunningProgram> find_program(std::uint32_t pid) override {
        std::lock_guard guard(m_state->lock);
        if (auto refused = m_refusals.find(pid); refused != m_refusals.end())
            return refused->second;
        if (const RunningProgram* program = m_state->find(pid))
            return *program;
        return ProcessRefusal{ProcessRefusal::Reason::not_running, pid, {}, {}};
    }

    ProcessResult<std::unique_ptr<WatchedProcess>> watch(const ProcessIdentity& identity) override {
        std::lock_guard guard(m_state->lock);
        if (auto refused = m_refusals.find(identity.pid); refused != m_refusals.end())
            return refused->second;
        const RunningProgram* program = m_state->find(identity.pid);
        if (program == nullptr || program->identity != identity)
            return ProcessRefusal{ProcessRefusal::Reason::not_running, identity.pid, {}, {}};
        ++m_watches;
        return std::unique_ptr<WatchedProcess>(std::make_unique<Watched>(m_state, identity));
    }

private:
    struct State {
        mutable std::mutex lock;
        std::vector<RunningProgram> running;

        const RunningProgram* find(std::uint32_t pid) const {
            auto found = std::find_if(running.begin(), running.end(),
                                      [pid](const RunningProgram& p) { return p.identity.pid == pid; });
            return found == running.end() ? nullptr : &*found;
        }
    };

    class Watched final : public WatchedProcess {
    public:
        Watched(std::shared_ptr<State> state, ProcessIdentity identity)
            : m_state(std::move(state)), m_identity(identity) {}
        bool ended() override {
            std::lock_guard guard(m_state->lock);
            const RunningProgram* program = m_state->find(m_identity.pid);
            return program == nullptr || program->identity != m_identity;
        }

    private:
        std::shared_ptr<State> m_state;
        ProcessIdentity m_identity;
    };

    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::map<std::uint32_t, ProcessRefusal> m_refusals;
    std::size_t m_watches = 0;
};

} // namespace velmora::testing
