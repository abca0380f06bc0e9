/*
 * Checks where AppDataLocation puts the program's files for a given APPDATA value, and that
 * TaskStore follows it. The first two tests pass the value to the constructor, so they don't
 * depend on the machine's environment; the last sets the process variable and goes through
 * from_environment. The folders lie under a TempDir, and overrides of the current directory and of
 * the variable are scoped objects, so declaration order and block ends decide how long each one
 * applies.
 */
#include "fakes/fake_scheduler.h"
#include "fakes/temp_dir.h"
#include "platform/windows/appdata_location.h"
#include "process_test_support.h"
#include "tasks/task_store.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::CurrentDirectoryOverride;
using testing::EnvironmentOverride;
using testing::FakeScheduler;
using testing::read_whole;
using testing::TempDir;
using testing::to_utf16;

// A default-constructed directory_iterator is the end iterator, so the two are equal exactly when
// the folder has no entry. A folder that can't be opened throws instead of counting as empty.
bool is_empty_folder(const fs::path& folder) {
    return fs::directory_iterator(folder) == fs::directory_iterator();
}

// APPDATA names the roaming folder; Velmora's folder in it is created with every missing parent, on every
// call, whatever characters the path holds.
TEST(AppDataLocation, IsTheVelmoraFolderInAppDataCreatedOnDemand) {
    TempDir temp;
    const std::vector<fs::path> roaming_folders = {
        temp.path() / "Roaming",
        temp.path() / L"\u0645\u0633\u062A\u062E\u062F\u0645 \u0623" / "AppData" / "Roaming",
        temp.path() / L"emoji \U0001F600",
    };
    for (const auto& roaming : roaming_folders) {
        SCOPED_TRACE(testing::to_utf8(roaming.wstring()));
        AppDataLocation location(roaming.wstring());
        const fs::path expected = roaming / "Velmora";
        EXPECT_EQ(location.app_data_dir(), expected);
        EXPECT_TRUE(fs::is_directory(expected));

        // The same object is asked again after the removal, so an implementation that created the
        // folder once and remembered having done so would fail here.
        fs::remove_all(expected);
        EXPECT_EQ(location.app_data_dir(), expected);
        EXPECT_TRUE(fs::is_directory(expected)) << "a folder removed while the program runs comes back";
    }
}

// Without a usable APPDATA the files live in the current directory: nothing is created, and tasks.json is
// the relative path "tasks.json".
TEST(AppDataLocation, IsTheCurrentDirectoryWithoutAppData) {
    // The second value holds a lone high surrogate, which no valid UTF-16 text contains. The
    // literal is split after D800 because the A of AppData is a hexadecimal digit and would
    // otherwise be read as part of the escape.
    const std::optional<std::wstring> unusable[] = {std::nullopt, std::wstring(L"C:\\Users\\x\\\xD800"
                                                                               L"AppData")};
    for (const auto& appdata : unusable) {
        SCOPED_TRACE(appdata ? "not valid UTF-16" : "not set");
        TempDir current;
        CurrentDirectoryOverride moved(current.path());
        AppDataLocation location(appdata);

        EXPECT_EQ(location.app_data_dir(), fs::path("."));
        // This must come before the store below, which puts tasks.json into the same folder.
        EXPECT_TRUE(is_empty_folder(current.path()));

        FakeScheduler scheduler;
        TaskStore tasks(location, scheduler);
        EXPECT_EQ(tasks.tasks_path().lexically_normal(), fs::path("tasks.json"));
        Status stored = tasks.store_tasks({});
        ASSERT_TRUE(stored) << stored.error();
        EXPECT_EQ(read_whole(current.path() / "tasks.json"), "[]");
    }
}

TEST(AppDataLocation, FromEnvironmentReadsAppDataAsWindowsHoldsIt) {
    TempDir temp;
    const fs::path roaming = temp.path() / L"\u0631\u0648\u0645\u064A\u0646\u062C";
    {
        EnvironmentOverride appdata(L"APPDATA", roaming.wstring());
        EXPECT_EQ(AppDataLocation::from_environment().app_data_dir(), roaming / "Velmora");
        EXPECT_TRUE(fs::is_directory(roaming / "Velmora"));
    }
    {
        EnvironmentOverride appdata(L"APPDATA", std::nullopt);
        EXPECT_EQ(AppDataLocation::from_environment().app_data_dir(), fs::path("."));
    }
}

} // namespace
} // namespace velmora
