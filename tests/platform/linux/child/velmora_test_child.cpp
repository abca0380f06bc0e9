// A small program that the process runner's tests start as a real child. The first argument picks what it
// does:
//   args A B ...           writes each following argument to standard output, each ended by a NUL byte
//                          (arguments may hold line breaks)
//   exit CODE [OUT [ERR]]  writes OUT to standard output and ERR to standard error, then exits with CODE
//   flood BYTES            writes BYTES bytes of 'o' to standard output and as many of 'e' to standard
//                          error, alternating in small pieces
//   invalid                writes bytes that are not UTF-8 to both streams
//   stdin                  reads standard input to its end and writes the number of bytes it got
//   signal NUMBER          ends itself with that signal
//   fds                    writes the numbers of its open descriptors, one per line
//   await TRIGGER REPORT   waits until the file TRIGGER exists (at most a minute), then writes REPORT with
//                          its process id, the bytes on standard input and the identity of its standard
//                          output, and exits

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::size_t count_stdin_bytes() {
    char buffer[4096];
    std::size_t total = 0;
    for (;;) {
        ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count > 0)
            total += static_cast<std::size_t>(count);
        else if (count == 0 || errno != EINTR)
            return total;
    }
}

int print_arguments(int argc, char** argv) {
    std::string text;
    for (int i = 2; i < argc; ++i) {
        text += argv[i];
        text += '\0';
    }
    return write_all(STDOUT_FILENO, text) ? 0 : 1;
}

int exit_with(int argc, char** argv) {
    if (argc > 3)
        write_all(STDOUT_FILENO, argv[3]);
    if (argc > 4)
        write_all(STDERR_FILENO, argv[4]);
    return std::atoi(argv[2]);
}

int flood(const char* size_text) {
    const std::size_t total = std::strtoull(size_text, nullptr, 10);
    const std::string out_piece(4096, 'o');
    const std::string err_piece(4096, 'e');
    for (std::size_t done = 0; done < total;) {
        const std::size_t piece = std::min(out_piece.size(), total - done);
        if (!write_all(STDOUT_FILENO, std::string_view(out_piece).substr(0, piece)) ||
            !write_all(STDERR_FILENO, std::string_view(err_piece).substr(0, piece)))
            return 1;
        done += piece;
    }
    return 0;
}

int list_descriptors() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return 1;
    const int own = ::dirfd(dir);
    std::string text;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        if (std::atoi(entry->d_name) == own)
            continue;
        text += entry->d_name;
        text += '\n';
    }
    ::closedir(dir);
    return write_all(STDOUT_FILENO, text) ? 0 : 1;
}

int await_trigger(const std::string& trigger, const std::string& report) {
    struct stat ignored {};
    int waited_ms = 0;
    while (::stat(trigger.c_str(), &ignored) != 0) {
        if (waited_ms >= 60000)
            return 3;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        waited_ms += 10;
    }
    struct stat output {};
    ::fstat(STDOUT_FILENO, &output);
    std::string text =
        "pid=" + std::to_string(::getpid()) + "\nstdin=" + std::to_string(count_stdin_bytes()) +
        "\nstdout=" + std::to_string(output.st_dev) + ":" + std::to_string(output.st_ino) + "\n";
    // Written under another name first, so the test never reads half a report.
    const std::string partial = report + ".partial";
    std::FILE* file = std::fopen(partial.c_str(), "w");
    if (!file)
        return 1;
    std::fputs(text.c_str(), file);
    std::fclose(file);
    return std::rename(partial.c_str(), report.c_str()) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 100;
    const std::string_view mode = argv[1];
    if (mode == "args")
        return print_arguments(argc, argv);
    if (mode == "exit" && argc > 2)
        return exit_with(argc, argv);
    if (mode == "flood" && argc > 2)
        return flood(argv[2]);
    if (mode == "invalid") {
        write_all(STDOUT_FILENO, "out\xFF\xC3");
        write_all(STDERR_FILENO, "\xED\xA0\x80"
                                 "err");
        return 0;
    }
    if (mode == "stdin")
        return write_all(STDOUT_FILENO, std::to_string(count_stdin_bytes())) ? 0 : 1;
    if (mode == "signal" && argc > 2) {
        const int number = std::atoi(argv[2]);
        std::signal(number, SIG_DFL);
        std::raise(number);
        return 101;
    }
    if (mode == "fds")
        return list_descriptors();
    if (mode == "await" && argc > 3)
        return await_trigger(argv[2], argv[3]);
    return 100;
}
