/*
 * Checks the autostart entry and the data folder that follow the XDG base directories. Paths are
 * written into a desktop entry, then parsed back by a small independent reader, so an escaping
 * error shows up as a path that no longer matches. The autostart tests share a fixture whose
 * folders lie in a temporary directory, and the data folder tests pass the two variables in as
 * values. Only the last test changes the process environment, and it puts the old value back
 * before it checks anything.
 */
#include "core/atomic_file.h"
#include "fakes/temp_dir.h"
#include "platform/linux/xdg_autostart.h"
#include "platform/linux/xdg_data_location.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Reads an Exec value back the way a desktop reads it: first the string-value escapes are undone, then the
// value must be exactly one argument in double quotes, with \" \` \$ \\ inside and %% for a percent sign.
// Nothing when the value breaks a rule or holds anything beyond that one argument.
std::optional<std::string> exec_argument(const std::string& value) {
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            unescaped += value[i];
            continue;
        }
        // A backslash at the very end escapes nothing, so the value is rejected.
        if (++i == value.size())
            return std::nullopt;
        switch (value[i]) {
        case 's':
            unescaped += ' ';
            break;
        case 'n':
            unescaped += '\n';
            break;
        case 't':
            unescaped += '\t';
            break;
        case 'r':
            unescaped += '\r';
            break;
        case '\\':
            unescaped += '\\';
            break;
        // An unknown escape keeps its backslash, because the quoting rules below still have to see
        // it.
        default:
            unescaped += '\\';
            unescaped += value[i];
        }
    }
    if (unescaped.size() < 2 || unescaped.front() != '"' || unescaped.back() != '"')
        return std::nullopt;
    std::string argument;
    // Starts after the opening quote and stops before the closing one.
    for (std::size_t i = 1; i + 1 < unescaped.size(); ++i) {
        char c = unescaped[i];
        if (c == '"' || c == '`' || c == '$')
            return std::nullopt; // must have been escaped
        if (c == '\\') {
            char next = unescaped[++i];
            // After the increment, i + 1 reaching the size means the backslash stands right before
            // the closing quote and would escape it. In the four characters "a\" the backslash is
            // at 2 and next is at 3, the last index, so nothing is returned.
            if (i + 1 >= unescaped.size() || (next != '"' && next != '`' && next != '$' && next != '\\'))
                return std::nullopt;
            argument += next;
        } else if (c == '%') {
            // The second % must also lie before the closing quote. In "100%" the sign is at index
            // 4 of 6 characters, so 4 + 2 reaches the size and the value is rejected.
            if (i + 2 >= unescaped.size() || unescaped[i + 1] != '%')
                return std::nullopt; // a field code
            argument += '%';
            ++i;
        } else {
            argument += c;
        }
    }
    return argument;
}

// Returns the raw value of the Exec line, still escaped, or an empty string without one. The
// leading line break in the search keeps keys that merely end in Exec, such as TryExec, from
// matching.
std::string exec_line_value(const std::string& entry) {
    auto start = entry.find("\nExec=");
    if (start == std::string::npos)
        return {};
    start += 6;
    // If no line break follows, find gives npos and the oversized count makes substr run to the
    // end of the text.
    return entry.substr(start, entry.find('\n', start) - start);
}

TEST(DesktopEntry, HasTheFixedKeysAndTheQuotedPath) {
    EXPECT_EQ(desktop_entry_text("/usr/bin/velmora"), "[Desktop Entry]\n"
                                                      "Type=Application\n"
                                                      "Name=Velmora\n"
                                                      "Exec=\"/usr/bin/velmora\"\n"
                                                      "X-GNOME-Autostart-enabled=true\n"
                                                      "Terminal=false\n");
}

// The expected values are raw strings, so each backslash counts. A quote in the path becomes \\"
// in the file: undoing the string escapes leaves \", and undoing the quoting leaves the bare
// quote. A line break needs only the first layer and stays as \n.
TEST(DesktopEntry, EveryPathComesBackWholeFromItsExecValue) {
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/Velmora App/velmora", R"("/opt/Velmora App/velmora")"},
        {"/opt/say \"hi\"/velmora", R"("/opt/say \\"hi\\"/velmora")"},
        {"/opt/$HOME/velmora", R"("/opt/\\$HOME/velmora")"},
        {"/opt/`id`/velmora", R"("/opt/\\`id\\`/velmora")"},
        {"/opt/back\\slash/velmora", R"("/opt/back\\\\slash/velmora")"},
        {"/opt/100%/velmora %u", R"("/opt/100%%/velmora %%u")"},
        {"/opt/two\nlines\t/velmora", R"("/opt/two\nlines\t/velmora")"},
        {"/opt/ lead and trail ", R"("/opt/ lead and trail ")"},
    };
    for (const auto& [path, value] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(desktop_entry_exec_value(path), value);
        // The comparison above pins the exact spelling; this one shows that the spelling still
        // means the same path.
        EXPECT_EQ(exec_argument(desktop_entry_exec_value(path)), path);
    }
}

// The members are initialised in the order they are declared and each builds on earlier ones, so
// m_autostart has to stay last. The config folder is only named here, not created, which lets the
// tests see whether enabling makes it.
class XdgAutostartTest : public ::testing::Test {
protected:
    std::string read_entry() const { return read_whole_file(m_entry).value_or("<missing>"); }

    TempDir m_dir;
    fs::path m_config = m_dir.path() / "home" / ".config";
    fs::path m_entry = m_config / "autostart" / "velmora.desktop";
    // The space and the quotes force the path through the escaping.
    std::string m_executable = "/opt/Velmora \"Power\" App/bin/velmora";
    XdgAutostart m_autostart{m_config, fs::path(m_executable)};
};

TEST_F(XdgAutostartTest, EnableWritesTheEntryAndDisableRemovesIt) {
    EXPECT_EQ(m_autostart.entry_path(), m_entry);
    EXPECT_FALSE(m_autostart.is_autostart_registered());

    ASSERT_TRUE(m_autostart.set_autostart(true));
    EXPECT_TRUE(m_autostart.is_autostart_registered());
    EXPECT_EQ(read_entry(), desktop_entry_text(m_executable));
    EXPECT_EQ(exec_argument(exec_line_value(read_entry())), m_executable);

    // Enabling twice must rewrite the same entry, and the folder listing shows that nothing else,
    // such as a temporary file, stays beside it.
    ASSERT_TRUE(m_autostart.set_autostart(true));
    EXPECT_EQ(read_entry(), desktop_entry_text(m_executable));
    std::vector<fs::path> files(fs::directory_iterator(m_config / "autostart"), fs::directory_iterator());
    EXPECT_EQ(files, std::vector<fs::path>{m_entry});

    ASSERT_TRUE(m_autostart.set_autostart(false));
    EXPECT_FALSE(m_autostart.is_autostart_registered());
    EXPECT_FALSE(fs::exists(m_entry));
    // With the entry already gone, disabling still counts as success.
    EXPECT_TRUE(m_autostart.set_autostart(false));
}

TEST_F(XdgAutostartTest, EnablingAgainAfterAMoveNamesTheNewPath) {
    ASSERT_TRUE(m_autostart.set_autostart(true));
    XdgAutostart moved(m_config, fs::path("/usr/local/bin/velmora"));
    // The entry still names the old executable here, yet it counts as registered; only enabling
    // again updates the path.
    EXPECT_TRUE(moved.is_autostart_registered());
    ASSERT_TRUE(moved.set_autostart(true));
    EXPECT_EQ(read_entry(), desktop_entry_text("/usr/local/bin/velmora"));
}

TEST_F(XdgAutostartTest, AnEntryThatCannotBeRemovedIsAFailure) {
    // Puts a folder where the entry file belongs. The blocker inside keeps it from being empty,
    // which is what makes the removal fail.
    fs::create_directories(m_entry / "blocker");
    Status removed = m_autostart.set_autostart(false);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), "Directory not empty");
}

TEST_F(XdgAutostartTest, AnAutostartFolderThatCannotBeCreatedIsAFailure) {
    fs::create_directories(m_config);
    // The temporary stream closes at the end of the statement, so a plain file already occupies
    // the folder's name when enabling starts.
    std::ofstream(m_config / "autostart") << "not a folder";
    Status written = m_autostart.set_autostart(true);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Not a directory");
    EXPECT_FALSE(m_autostart.is_autostart_registered());
}

TEST_F(XdgAutostartTest, UnknownExecutableOrConfigFolderFails) {
    XdgAutostart no_executable(m_config, std::nullopt);
    // Disabling needs the executable path as well, so both directions report the same error.
    for (bool enable : {true, false}) {
        Status result = no_executable.set_autostart(enable);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Failed to get current executable path");
    }
    // The failure has to come before anything is written: not even the config folder may appear.
    EXPECT_FALSE(fs::exists(m_config));

    XdgAutostart no_config(std::nullopt, fs::path(m_executable));
    EXPECT_EQ(no_config.entry_path(), std::nullopt);
    EXPECT_FALSE(no_config.is_autostart_registered());
    EXPECT_FALSE(no_config.set_autostart(true));
}

TEST(XdgDataLocation, FollowsTheBaseDirectoryRule) {
    TempDir root;
    const std::string xdg = (root.path() / "xdg" / "config").string();
    const std::string home = (root.path() / "home").string();
    struct Case {
        const char* name;
        std::optional<std::string> xdg_config_home;
        std::optional<std::string> home;
        fs::path expected;
    };
    // XDG_CONFIG_HOME wins only when it is absolute; a relative or empty value falls back to
    // .config under HOME. An empty HOME counts as a missing one, and with neither usable the
    // result is the current folder.
    const Case cases[] = {
        {"absolute XDG_CONFIG_HOME", xdg, home, fs::path(xdg) / "velmora"},
        {"XDG_CONFIG_HOME without HOME", xdg, std::nullopt, fs::path(xdg) / "velmora"},
        {"relative XDG_CONFIG_HOME", std::string("relative/config"), home,
         fs::path(home) / ".config" / "velmora"},
        {"empty XDG_CONFIG_HOME", std::string(), home, fs::path(home) / ".config" / "velmora"},
        {"HOME only", std::nullopt, home, fs::path(home) / ".config" / "velmora"},
        {"neither", std::nullopt, std::nullopt, "."},
        {"empty HOME", std::nullopt, std::string(), "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XdgDataLocation location(c.xdg_config_home, c.home);
        EXPECT_EQ(location.app_data_dir(), c.expected);
        EXPECT_TRUE(fs::is_directory(c.expected));
    }
    // The rejected relative path must not have been created under the working directory either.
    EXPECT_FALSE(fs::exists("relative"));
}

TEST(XdgDataLocation, CreatesTheFolderOnEveryCallAndIgnoresFailure) {
    TempDir root;
    XdgDataLocation location(root.path().string(), std::nullopt);
    // The inner call creates the folder and returns its path, which is then deleted, so the next
    // call has to create it again.
    fs::remove_all(location.app_data_dir());
    EXPECT_TRUE(fs::is_directory(location.app_data_dir()));

    std::ofstream(root.path() / "plain") << "x";
    // A plain file serves as the config folder, so no subfolder can be made; the path is returned
    // all the same.
    XdgDataLocation blocked((root.path() / "plain").string(), std::nullopt);
    EXPECT_EQ(blocked.app_data_dir(), root.path() / "plain" / "velmora");
}

// The one test that reads the real environment; it points XDG_CONFIG_HOME at a temporary folder first.
TEST(XdgFromEnvironment, UsesXdgConfigHomeAndTheRunningExecutable) {
    TempDir config;
    // Kept as an optional because a variable that was unset must be unset again, not set to an
    // empty string.
    std::optional<std::string> saved = environment_value("XDG_CONFIG_HOME");
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    XdgAutostart autostart = XdgAutostart::from_environment();
    XdgDataLocation data = XdgDataLocation::from_environment();
    // Restored before the first check, since a failing ASSERT leaves the test at once. The checks
    // below still expect the temporary folder, so both objects must have taken the variable's
    // value when they were built.
    if (saved)
        ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");

    EXPECT_EQ(data.app_data_dir(), config.path() / "velmora");
    EXPECT_EQ(autostart.entry_path(), config.path() / "autostart" / "velmora.desktop");
    ASSERT_TRUE(autostart.set_autostart(true));
    auto entry = read_whole_file(config.path() / "autostart" / "velmora.desktop");
    ASSERT_TRUE(entry);
    // On Linux this link names the running program, here the test binary itself.
    EXPECT_EQ(exec_argument(exec_line_value(*entry)), fs::read_symlink("/proc/self/exe").string());
}

} // namespace
} // namespace velmora
