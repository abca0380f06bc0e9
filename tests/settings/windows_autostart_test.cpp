/*
 * Checks how the autostart switch drives the registry's Run key, using a fake registry that
 * records every call and keeps the values in a map. Enabling and disabling both ask for the
 * executable path, open the key for writing, change one value and close the key; the query opens
 * it for reading instead. The recorded call lists fix that order and show that an opened key is
 * closed on the failing paths too.
 */
#include "fakes/fake_run_key_registry.h"
#include "settings/windows_autostart.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace velmora {
namespace {

using testing::FakeRunKeyRegistry;
using Calls = std::vector<std::string>;

// The value's data as the registry receives it: the path between quotation marks and the terminating null.
std::u16string registered_data(const std::u16string& path) {
    // The null is added as a string of length one because a literal holding only a null would
    // count as empty when appended. A path of n code units gives n + 3.
    return u"\"" + path + u"\"" + std::u16string(1, u'\0');
}

class WindowsAutostartTest : public ::testing::Test {
protected:
    // Public state of the fake is both input and output: tests set the path and status codes, then
    // read the calls and values. It is declared first because the object under test is built from
    // it.
    FakeRunKeyRegistry m_registry;
    WindowsRunKeyAutostart m_autostart{m_registry};
};

TEST_F(WindowsAutostartTest, EnablingWritesTheQuotedPathWithItsNullAndByteCount) {
    // The spaces matter: Windows runs the value as a command line, where an unquoted path could be
    // split at the first space.
    const std::u16string path = u"C:\\Program Files\\Velmora App\\velmora.exe";
    m_registry.executable = path;

    ASSERT_TRUE(m_autostart.set_autostart(true));
    EXPECT_EQ(m_registry.calls, (Calls{"executable_path()", "open_run_key(set_value)",
                                       "set_string_value(Velmora)", "close_run_key()"}));
    ASSERT_EQ(m_registry.set_calls.size(), 1U);
    const auto& set = m_registry.set_calls[0];
    EXPECT_EQ(set.name, u"Velmora");
    EXPECT_EQ(set.data, registered_data(path));
    // Two bytes per code unit of the quoted path, plus two for the null.
    EXPECT_EQ(set.byte_count, 2 * (path.size() + 2) + 2);
    EXPECT_EQ(m_registry.values,
              (std::map<std::u16string, std::u16string>{{u"Velmora", registered_data(path)}}));
}

// The path is read anew on each call and the value is overwritten by name, so enabling again after
// the program has moved repairs the entry.
TEST_F(WindowsAutostartTest, EnablingTwiceLeavesOneValueWithTheCurrentPath) {
    ASSERT_TRUE(m_autostart.set_autostart(true));
    m_registry.executable = u"D:\\moved\\velmora.exe";
    ASSERT_TRUE(m_autostart.set_autostart(true));
    EXPECT_EQ(m_registry.values, (std::map<std::u16string, std::u16string>{
                                     {u"Velmora", registered_data(u"D:\\moved\\velmora.exe")}}));
}

TEST_F(WindowsAutostartTest, RegisteredMeansTheValueExists) {
    EXPECT_FALSE(m_autostart.is_autostart_registered());
    // Neither quoted nor null-terminated, to show that the content is not examined.
    m_registry.values[u"Velmora"] = u"anything, even not a path";
    EXPECT_TRUE(m_autostart.is_autostart_registered());
    EXPECT_EQ(m_registry.calls,
              (Calls{"open_run_key(query_value)", "query_value(Velmora)", "close_run_key()",
                     "open_run_key(query_value)", "query_value(Velmora)", "close_run_key()"}));

    // Forget the earlier calls so that the last comparison covers this query alone.
    m_registry.calls.clear();
    m_registry.open_status = FakeRunKeyRegistry::access_denied;
    // A key that cannot be opened counts as not registered, and without an open key there is
    // nothing to close.
    EXPECT_FALSE(m_autostart.is_autostart_registered());
    EXPECT_EQ(m_registry.calls, Calls{"open_run_key(query_value)"});
}

TEST_F(WindowsAutostartTest, DisablingDeletesTheValueAndIgnoresTheOutcome) {
    m_registry.values[u"Velmora"] = registered_data(u"C:\\velmora.exe");
    // An entry of another program in the same key, which must survive the deletion.
    m_registry.values[u"Other"] = u"\"other.exe\"";
    ASSERT_TRUE(m_autostart.set_autostart(false));
    EXPECT_EQ(m_registry.values.count(u"Velmora"), 0U);
    EXPECT_EQ(m_registry.values.size(), 1U);

    // Absent now: deleting again reports "not found", which is no error.
    m_registry.calls.clear();
    ASSERT_TRUE(m_autostart.set_autostart(false));
    // Disabling asks for the executable path as well, though deleting the value by name does not
    // use it.
    EXPECT_EQ(m_registry.calls, (Calls{"executable_path()", "open_run_key(set_value)",
                                       "delete_value(Velmora)", "close_run_key()"}));

    m_registry.delete_status = FakeRunKeyRegistry::access_denied;
    // Even a refused deletion counts as success, and the key is still closed.
    EXPECT_TRUE(m_autostart.set_autostart(false));
    EXPECT_FALSE(m_registry.key_open);
}

// Each row stops the sequence at a different step; the calls show that nothing after the failing
// step ran except closing a key that had been opened.
TEST_F(WindowsAutostartTest, FailuresGiveTheirTextsAndCloseEveryOpenedKey) {
    struct Case {
        const char* name;
        bool enable;
        bool no_executable;
        // Zero stands for success in both status fields; any other number must appear in decimal
        // in the error text.
        long open_status;
        long set_status;
        std::string error;
        Calls calls;
    };
    const Case cases[] = {
        {"no executable, enabling",
         true,
         true,
         0,
         0,
         "Failed to get current executable path",
         {"executable_path()"}},
        {"no executable, disabling",
         false,
         true,
         0,
         0,
         "Failed to get current executable path",
         {"executable_path()"}},
        {"key does not open, enabling",
         true,
         false,
         5,
         0,
         "Failed to open Windows Run registry key (error code 5)",
         {"executable_path()", "open_run_key(set_value)"}},
        {"key does not open, disabling",
         false,
         false,
         1314,
         0,
         "Failed to open Windows Run registry key (error code 1314)",
         {"executable_path()", "open_run_key(set_value)"}},
        {"value is not written",
         true,
         false,
         0,
         87,
         "Failed to set Windows Run registry value (error code 87)",
         {"executable_path()", "open_run_key(set_value)", "set_string_value(Velmora)", "close_run_key()"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRunKeyRegistry registry;
        // Clears the optional path, so the fake has none to report.
        if (c.no_executable)
            registry.executable.reset();
        registry.open_status = c.open_status;
        registry.set_status = c.set_status;
        WindowsRunKeyAutostart autostart(registry);

        Status result = autostart.set_autostart(c.enable);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(registry.calls, c.calls);
        // Holds both when the key never opened and when it was closed again; the call list above
        // tells the two apart.
        EXPECT_FALSE(registry.key_open);
        EXPECT_TRUE(registry.values.empty());
    }
}

} // namespace
} // namespace velmora
