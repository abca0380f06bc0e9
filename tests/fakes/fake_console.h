#pragma once

// Records the lines written to each stream, in order, and the order across both streams. Safe to write from
// any thread.

#include "platform/console.h"

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::testing {

class FakeConsole final : public Console {
public:
    enum class Stream { out, error };
    using Line = std::pair<Stream, std::string>;

    void out_line(std::string_view line) override { record(Stream::out, line); }
    void error_line(std::string_view line) override { record(Stream::error, line); }

    std::vector<std::string> out_lines() const { return lines_of(Stream::out); }
    std::vector<std::string> error_lines() const { return lines_of(Stream::error); }

    // Every line of both streams in the order written.
    std::vector<Line> lines() const {
        std::lock_guard guard(m_lock);
        return m_lines;
    }

    void clear() {
        std::lock_guard guard(m_lock);
        m_lines.clear();
    }

private:
    void record(Stream stream, std::string_view line) {
        std::lock_guard guard(m_lock);
        m_lines.emplace_back(stream, std::string(line));
    }

    std::vector<std::string> lines_of(Stream stream) const {
        std::lock_guard guard(m_lock);
        std::vector<std::string> found;
        for (const auto& [from, text] : m_lines) {
            if (from == stream)
                found.push_back(text);
        }
        return found;
    }

    mutable std::mutex m_lock;
    std::vector<Line> m_lines;
};

} // namespace velmora::testing
