/*
 * Exercises loading and saving settings.json in a temporary data folder, with fakes for the
 * autostart registration and the window. Loading combines the file with the registration: an
 * unusable file gives defaults that follow the registration, while a readable one can cause a lost
 * registration to be made again. Saving goes through window, file and registration in that order,
 * and the failure tests show which step stops the rest. Many tests compare the file's bytes after
 * a load, because loading must not write.
 */
#include "core/atomic_file.h"
#include "fakes/fake_autostart.h"
#include "fakes/fake_data_location.h"
#include "fakes/fake_window.h"
#include "fakes/system_error_texts.h"
#include "settings/settings_store.h"
#include "settings_test_support.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::edited_file_text;
using testing::FakeAutostart;
using testing::FakeDataLocation;
using testing::FakeWindow;
using testing::stored_settings;

// The record a load must return when no file can be used: plain defaults, except that this one
// flag mirrors the registration.
AppSettings defaults_with_startup(bool application_startup) {
    AppSettings settings;
    settings.application_startup = application_startup;
    return settings;
}

// GoogleTest creates a new fixture for each test, so the folder, the recorded calls and the
// registration start afresh every time.
class SettingsStoreTest : public ::testing::Test {
protected:
    // Binary mode keeps line breaks as given on Windows too, which the byte comparisons rely on.
    // Opening truncates earlier content, and the stream closes on return, before the store reads
    // the file.
    void write_file(const std::string& bytes) {
        std::ofstream out(m_data.dir() / "settings.json", std::ios::binary);
        out << bytes;
    }
    // An absent file gives an empty optional, which equals no string, so comparing it with
    // expected text fails as it should.
    std::optional<std::string> file() const { return read_whole_file(m_data.dir() / "settings.json"); }

    FakeDataLocation m_data;
    FakeAutostart m_autostart;
    // Must stay declared after the two fakes it is built from, since members are initialised in
    // declaration order. The store sees later changes to those fakes, which the tests use to alter
    // the registration between loads.
    SettingsStore m_store{m_data, m_autostart};
};

TEST_F(SettingsStoreTest, WithoutAFileTheDefaultsFollowTheRegistration) {
    EXPECT_EQ(m_store.settings_path(), m_data.dir() / "settings.json");
    for (bool registered : {false, true}) {
        m_autostart.set_registered(registered);
        EXPECT_EQ(m_store.load_settings(), defaults_with_startup(registered));
    }
    // Loading only asked for the registration; it neither changed it nor created a file.
    EXPECT_TRUE(m_autostart.set_calls().empty());
    EXPECT_FALSE(fs::exists(m_data.dir() / "settings.json"));
}

// Each row spoils the file in a different way, and all must end alike: defaults returned, bytes
// kept, registration untouched.
TEST_F(SettingsStoreTest, AnUnusableFileGivesTheDefaultsAndIsLeftByteForByte) {
    AppSettings stored = stored_settings();
    std::string good = settings_file_text(stored);
    std::string not_utf8 = good;
    // The byte 0xFF never occurs in UTF-8. Six bytes, the word and its quotes, are replaced, so
    // the text stays well formed apart from the encoding.
    not_utf8.replace(not_utf8.find("\"dark\""), 6, "\"d\xFF\"");
    auto with = [&](const char* key, Json value) {
        return edited_file_text(stored, [&](Json& object) { object[key] = value; });
    };
    // Half of these are valid JSON that fails only on a field. In the duplicate row the two themes
    // differ, "light" and then "dark", and neither is picked.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"not UTF-8", not_utf8},
        {"not JSON", "{notifications: true}"},
        {"trailing content", good + "\n}"},
        {"duplicate key", "{\n  \"theme\": \"light\"," + good.substr(1)},
        {"wrong type", with("hide_on_close", "true")},
        {"u32 of -1", with("volume_decrease_interval_min", -1)},
        {"u32 of 2^32", with("volume_decrease_interval_min", 4294967296ULL)},
        {"u32 of 1.5", with("volume_decrease_interval_min", 1.5)},
        {"unknown last_action", with("last_action", "explode")},
        {"missing theme", edited_file_text(stored, [](Json& object) { object.erase("theme"); })},
        {"not an object", "[" + good + "]"},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        write_file(bytes);
        // The stored record says true; the defaults must take the registration instead, without touching it.
        m_autostart.set_registered(false);
        EXPECT_EQ(m_store.load_settings(), defaults_with_startup(false));
        // The defaults were not saved over the unusable file, so whatever it still holds can be
        // recovered.
        EXPECT_EQ(file(), bytes);
    }
    EXPECT_TRUE(m_autostart.set_calls().empty());
}

// The path exists but cannot be read as a file. Registering first makes the expected record differ
// from plain defaults.
TEST_F(SettingsStoreTest, AFolderInPlaceOfTheFileGivesTheDefaults) {
    fs::create_directory(m_data.dir() / "settings.json");
    m_autostart.set_registered(true);
    EXPECT_EQ(m_store.load_settings(), defaults_with_startup(true));
}

TEST_F(SettingsStoreTest, AFileWithoutRestoreTimerOnStartupKeepsEverythingElse) {
    // The stored record asks for startup, so it is registered up front; otherwise the load would
    // have to register it.
    m_autostart.set_registered(true);
    std::string bytes =
        edited_file_text(stored_settings(), [](Json& object) { object.erase("restore_timer_on_startup"); });
    write_file(bytes);

    AppSettings expected = stored_settings();
    expected.restore_timer_on_startup = true;
    EXPECT_EQ(m_store.load_settings(), expected);
    // The value filled in for the missing key lives only in the returned record until the next
    // save.
    EXPECT_EQ(file(), bytes);
}

// The loaded preference is true if either the file or the registration says so. A registration
// attempt happens only when the file says true and nothing is registered.
TEST_F(SettingsStoreTest, ReconcilesTheStartupPreferenceWithoutWritingTheFile) {
    // `loaded` is the preference that load_settings returns, `set_calls` the arguments the fake
    // received, and `registered_after` its state once the load is over.
    struct Case {
        bool stored;
        bool registered;
        bool registration_fails;
        bool loaded;
        std::vector<bool> set_calls;
        bool registered_after;
    };
    const Case cases[] = {
        {false, false, false, false, {}, false},
        {false, true, false, true, {}, true},
        {true, true, false, true, {}, true},
        // Removed outside the program: registered again.
        {true, false, false, true, {true}, true},
        // The failure is ignored and the preference still reads true.
        {true, false, true, true, {true}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "stored " << c.stored << ", registered " << c.registered
                                          << ", registration fails " << c.registration_fails);
        // Each row gets its own fake and store so that recorded calls from one row do not leak
        // into the next; the data folder is shared and its file overwritten.
        FakeAutostart autostart(c.registered);
        if (c.registration_fails)
            autostart.fail_set_with("Failed to open Windows Run registry key (error code 5)");
        SettingsStore store(m_data, autostart);
        AppSettings stored = stored_settings();
        stored.application_startup = c.stored;
        std::string bytes = settings_file_text(stored);
        write_file(bytes);

        AppSettings expected = stored;
        expected.application_startup = c.loaded;
        EXPECT_EQ(store.load_settings(), expected);
        EXPECT_EQ(autostart.set_calls(), c.set_calls);
        EXPECT_EQ(autostart.registered(), c.registered_after);
        EXPECT_EQ(file(), bytes);
    }
}

TEST_F(SettingsStoreTest, ARegistrationRemovedAgainIsRestoredAgain) {
    AppSettings stored = stored_settings();
    write_file(settings_file_text(stored));
    m_autostart.set_registered(true);

    EXPECT_EQ(m_store.load_settings(), stored);
    EXPECT_TRUE(m_autostart.set_calls().empty());
    m_autostart.set_registered(false);
    EXPECT_EQ(m_store.load_settings(), stored);
    // The load before this one put the registration back, so this one finds it and does nothing.
    // Three loads therefore give a single call.
    EXPECT_EQ(m_store.load_settings(), stored);
    EXPECT_EQ(m_autostart.set_calls(), std::vector<bool>{true});
}

// Checks the effects of two successful saves. The order between the steps is proved by the failure
// tests further down.
TEST_F(SettingsStoreTest, SaveAppliesTheWindowThenWritesThenRegisters) {
    FakeWindow window;
    AppSettings settings = stored_settings();
    ASSERT_TRUE(m_store.save_settings(settings, &window));

    EXPECT_EQ(window.calls(), std::vector<std::string>{"set_always_on_top(true)"});
    EXPECT_EQ(file(), settings_file_text(settings));
    EXPECT_EQ(m_autostart.set_calls(), std::vector<bool>{true});
    EXPECT_EQ(m_store.load_settings(), settings);

    // Turning the preference off removes the registration, and the next read reports false.
    settings.application_startup = false;
    settings.always_on_top = false;
    ASSERT_TRUE(m_store.save_settings(settings, &window));
    EXPECT_EQ(window.calls(),
              (std::vector<std::string>{"set_always_on_top(true)", "set_always_on_top(false)"}));
    EXPECT_FALSE(m_autostart.registered());
    // This also depends on the registration being gone: had it remained, the load would report
    // true in spite of the file.
    EXPECT_FALSE(m_store.load_settings().application_startup);
    // Counts the folder's entries. Two saves leave settings.json alone, with no temporary file
    // beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_data.dir()), fs::directory_iterator()), 1);
}

// The record has no place for unknown keys, so they are lost on the way through load and save.
TEST_F(SettingsStoreTest, KeysNotInTheRecordDisappearAtTheNextSave) {
    write_file(edited_file_text(stored_settings(), [](Json& object) { object["window_width"] = 800; }));
    AppSettings loaded = m_store.load_settings();
    ASSERT_EQ(loaded, stored_settings());
    // A null window means there is none to update; the file and the registration are still
    // handled.
    ASSERT_TRUE(m_store.save_settings(loaded, nullptr));
    EXPECT_EQ(file(), settings_file_text(stored_settings()));
}

// The failed call is recorded, and both later steps still run with the save reported as
// successful.
TEST_F(SettingsStoreTest, AWindowFailureIsIgnored) {
    FakeWindow window;
    window.fail("set_always_on_top", "window not found");
    ASSERT_TRUE(m_store.save_settings(stored_settings(), &window));
    EXPECT_EQ(window.calls(), std::vector<std::string>{"set_always_on_top(true)"});
    EXPECT_EQ(file(), settings_file_text(stored_settings()));
    EXPECT_EQ(m_autostart.set_calls(), std::vector<bool>{true});
}

// Uses its own folders instead of the fixture's, because the data location itself has to be
// unusable.
TEST(SettingsStoreSave, AnUnwritableFileFailsWithTheSystemTextAndLeavesTheRegistration) {
    testing::TempDir root;
    // A regular file, so the first case cannot create a folder beneath it. The temporary stream
    // closes at the end of the statement.
    std::ofstream(root.path() / "plain") << "x";
    // Here the data folder is fine, but a folder occupies the name of the file to be written.
    fs::create_directories(root.path() / "folder" / "settings.json");
    const std::pair<fs::path, std::string> cases[] = {
        {root.path() / "plain" / "velmora", testing::folder_is_a_file_error()},
        {root.path() / "folder", testing::target_is_a_folder_error()},
    };
    for (const auto& [folder, error] : cases) {
        SCOPED_TRACE(folder.string());
        FakeDataLocation data(folder);
        FakeAutostart autostart;
        FakeWindow window;
        SettingsStore store(data, autostart);

        Status saved = store.save_settings(stored_settings(), &window);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), error);
        // The window was set before the write and stays set.
        EXPECT_EQ(window.calls(), std::vector<std::string>{"set_always_on_top(true)"});
        EXPECT_TRUE(window.always_on_top());
        // Registration follows the write, so a failed write returns before reaching it and the
        // system does not get ahead of the stored preference.
        EXPECT_TRUE(autostart.set_calls().empty());
        EXPECT_FALSE(autostart.registered());
    }
}

// The error reaches the caller although the new settings are already on disk, so a failed status
// does not mean that nothing was saved.
TEST_F(SettingsStoreTest, ARegistrationFailureIsTheResultAfterTheFileIsWritten) {
    m_autostart.fail_set_with("Failed to set Windows Run registry value (error code 5)");
    Status saved = m_store.save_settings(stored_settings(), nullptr);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Failed to set Windows Run registry value (error code 5)");
    EXPECT_EQ(file(), settings_file_text(stored_settings()));
}

} // namespace
} // namespace velmora
