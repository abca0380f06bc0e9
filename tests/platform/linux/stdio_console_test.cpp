/*
 * Runs StdioConsole on pipes in place of the standard streams and compares the exact text that
 * arrives. Pipe owns both descriptors, and drain reads one of them to end of file, so a test has
 * to close the write end before it can expect drain to finish. One test checks routing and line
 * ends, the other checks that concurrent lines stay whole.
 */
#include "platform/linux/stdio_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velmora {
namespace {

// Everything written to the write end until it is closed.
std::string drain(int read_fd) {
    std::string text;
    char buffer[65536];
    for (ssize_t count; (count = ::read(read_fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(count));
    return text;
}

class Pipe {
public:
    Pipe() { EXPECT_EQ(::pipe2(m_fds, O_CLOEXEC), 0); }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() {
        close_write();
        ::close(m_fds[0]);
    }
    int read_fd() const { return m_fds[0]; }
    int write_fd() const { return m_fds[1]; }
    void close_write() {
        // The -1 mark lets the destructor call this again after a test has already closed the end;
        // closing the same number twice could hit a descriptor opened since.
        if (m_fds[1] >= 0)
            ::close(m_fds[1]);
        m_fds[1] = -1;
    }

private:
    int m_fds[2] = {-1, -1};
};

TEST(StdioConsole, EachStreamGetsItsOwnLines) {
    Pipe out;
    Pipe err;
    {
        StdioConsole console(out.write_fd(), err.write_fd());
        console.out_line("[Dry Run] Successfully simulated action: SignOut");
        console.error_line("failed: no tray");
        console.out_line("");
    }
    out.close_write();
    err.close_write();
    EXPECT_EQ(drain(out.read_fd()), "[Dry Run] Successfully simulated action: SignOut\n\n");
    EXPECT_EQ(drain(err.read_fd()), "failed: no tray\n");
}

// Long lines from several threads at once each arrive whole, never cut into by another thread's line.
TEST(StdioConsole, LinesFromManyThreadsNeverMix) {
    Pipe out;
    std::string written;
    // The writers send 4 * 20 * 20001 = 1,600,080 bytes, more than a pipe holds by default, so
    // without a reader running alongside they would block.
    std::thread reader([&] { written = drain(out.read_fd()); });
    {
        StdioConsole console(out.write_fd(), out.write_fd());
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t) {
            writers.emplace_back([&console, t] {
                // At 20000 bytes a line exceeds what Linux writes to a pipe atomically (4096), so
                // the kernel alone does not keep it whole.
                const std::string line(20000, static_cast<char>('a' + t));
                for (int i = 0; i < 20; ++i)
                    console.out_line(line);
            });
        }
        for (auto& writer : writers)
            writer.join();
    }
    // The reader returns at end of file, so the close must precede the join, and written may be
    // read after the join.
    out.close_write();
    reader.join();

    std::map<char, int> counts;
    std::istringstream lines(written);
    for (std::string line; std::getline(lines, line);) {
        ASSERT_EQ(line.size(), 20000u);
        ASSERT_EQ(line.find_first_not_of(line[0]), std::string::npos) << "a line was cut into by another";
        ++counts[line[0]];
    }
    EXPECT_EQ(counts, (std::map<char, int>{{'a', 20}, {'b', 20}, {'c', 20}, {'d', 20}}));
}

} // namespace
} // namespace velmora
