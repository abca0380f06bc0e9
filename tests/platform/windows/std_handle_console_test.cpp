// Diagnostic lines through WriteFile, read back from anonymous pipes.

#include "platform/windows/std_handle_console.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace velmora {
namespace {

// Owns both ends of an anonymous pipe: a test hands the write end to the console and reads back
// what arrived. Copying is deleted because two owners would close the same handles twice.
class Pipe {
public:
    Pipe() { EXPECT_TRUE(CreatePipe(&m_read, &m_write, nullptr, 0)); }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() {
        close_write();
        CloseHandle(m_read);
    }
    HANDLE write_end() const { return m_write; }
    void close_write() {
        // Tests close this end before draining and the destructor calls here again, so the null
        // check keeps the handle from being closed twice.
        if (m_write != nullptr)
            CloseHandle(m_write);
        m_write = nullptr;
    }
    // Everything written until the write end is closed.
    std::string drain() const {
        std::string text;
        char buffer[65536];
        DWORD count = 0;
        // Once the write end is closed and the pipe is empty, ReadFile fails and the loop ends;
        // while it is open, an empty pipe blocks here.
        while (ReadFile(m_read, buffer, sizeof buffer, &count, nullptr) && count > 0)
            text.append(buffer, count);
        return text;
    }

private:
    HANDLE m_read = nullptr;
    HANDLE m_write = nullptr;
};

TEST(StdHandleConsole, EachStreamGetsItsOwnLines) {
    Pipe out;
    Pipe err;
    {
        StdHandleConsole console(out.write_end(), err.write_end());
        console.out_line("[Dry Run] Successfully simulated action: SignOut");
        console.error_line("Warning: could not setup tray: the notification area did not take the icon");
        console.out_line("");
    }
    out.close_write();
    err.close_write();
    // The empty line still gets its newline, hence two at the end.
    EXPECT_EQ(out.drain(), "[Dry Run] Successfully simulated action: SignOut\n\n");
    EXPECT_EQ(err.drain(), "Warning: could not setup tray: the notification area did not take the icon\n");
}

// Long lines from several threads at once each arrive whole, never cut into by another thread's line.
TEST(StdHandleConsole, LinesFromManyThreadsNeverMix) {
    Pipe out;
    std::string written;
    // Reading must run alongside the writers: 4 * 20 lines of 20001 bytes make 1600080 bytes, and
    // with nobody draining a full pipe would block them and the joins below.
    std::thread reader([&] { written = out.drain(); });
    {
        StdHandleConsole console(out.write_end(), out.write_end());
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t) {
            writers.emplace_back([&console, t] {
                const std::string line(20000, static_cast<char>('a' + t));
                for (int i = 0; i < 20; ++i)
                    console.out_line(line);
            });
        }
        for (auto& writer : writers)
            writer.join();
    }
    // This ends the reader's loop; `written` is touched here only after its join, so it needs no
    // lock.
    out.close_write();
    reader.join();

    std::size_t lines = 0;
    for (std::size_t start = 0; start < written.size(); ++lines) {
        const std::size_t end = written.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        const std::string line = written.substr(start, end - start);
        ASSERT_EQ(line.size(), 20000u);
        // Each thread repeats one letter of its own, 'a' to 'd', so a second letter in a line
        // betrays mixing.
        EXPECT_EQ(line.find_first_not_of(line[0]), std::string::npos);
        start = end + 1;
    }
    EXPECT_EQ(lines, 80u);
}

// A program without a console has no standard handles: its lines go nowhere, and nothing fails.
TEST(StdHandleConsole, WithoutHandlesLinesAreDropped) {
    // Covers both values GetStdHandle can return in place of a usable handle.
    StdHandleConsole console(nullptr, INVALID_HANDLE_VALUE);
    console.out_line("nowhere");
    console.error_line("nowhere");
}

} // namespace
} // namespace velmora
