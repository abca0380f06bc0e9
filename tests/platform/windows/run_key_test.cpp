#include "fakes/fake_data_location.h"
#include "platform/windows/run_key_registry.h"
#include "process_test_support.h"
#include "settings/app_settings.h"
#include "settings/settings_store.h"
#include "settings/windows_autostart.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

// These tests write the real value under HKCU\...\Run. Under Wine the registry belongs to the prefix, and
// each test puts back whatever value was there before it.

namespace velmora {
namespace {

using testing::FakeDataLocation;
using testing::read_whole;

constexpr const wchar_t* run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* value_name = L"Velmora";

struct RawValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> bytes;

    bool operator==(const RawValue&) const = default;
};

// The value as the registry holds it, read without the adapter; nothing when it does not exist.
std::optional<RawValue> read_raw_value() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, run_key, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::nullopt;
    std::optional<RawValue> raw;
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExW(key, value_name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        RawValue value{type, std::vector<BYTE>(size)};
        if (RegQueryValueExW(key, value_name, nullptr, &type, value.bytes.data(), &size) == ERROR_SUCCESS) {
            value.bytes.resize(size);
            raw = value;
        }
    }
    RegCloseKey(key);
    return raw;
}

void write_raw_value(const RawValue& value) {
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, run_key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, value_name, 0, value.type, value.bytes.data(),
                             static_cast<DWORD>(value.bytes.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

void delete_raw_value() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, run_key, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    RegDeleteValueW(key, value_name);
    RegCloseKey(key);
}

// A REG_SZ value of `text` with its terminating null, as the registry stores it.
RawValue string_value(const std::wstring& text) {
    RawValue value{REG_SZ, std::vector<BYTE>((text.size() + 1) * sizeof(wchar_t))};
    std::memcpy(value.bytes.data(), text.c_str(), value.bytes.size());
    return value;
}

std::wstring running_program_path() {
    std::wstring buffer(32768, L'\0');
    buffer.resize(GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())));
    return buffer;
}

// What a registration must write: the running program's full path between quotation marks, 2 bytes per
// UTF-16 unit plus 2 for the terminating null.
RawValue registered_value() {
    return string_value(L"\"" + running_program_path() + L"\"");
}

class RunKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = read_raw_value();
        delete_raw_value();
    }

    void TearDown() override {
        if (m_saved)
            write_raw_value(*m_saved);
        else
            delete_raw_value();
    }

    std::optional<RawValue> m_saved;
    Win32RunKeyRegistry m_registry;
    WindowsRunKeyAutostart m_autostart{m_registry};
};

TEST_F(RunKeyTest, EnablingWritesTheQuotedPathOfTheRunningProgram) {
    // A value left by an older copy of the program elsewhere is replaced.
    write_raw_value(string_value(L"\"C:\\Old Place\\velmora.exe\""));
    for (int round = 0; round < 2; ++round) {
        Status enabled = m_autostart.set_autostart(true);
        ASSERT_TRUE(enabled) << enabled.error();
        EXPECT_EQ(read_raw_value(), registered_value()) << "round " << round;
        EXPECT_TRUE(m_autostart.is_autostart_registered());
    }
    const RawValue raw = *read_raw_value();
    EXPECT_EQ(raw.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(raw.bytes.size(), (running_program_path().size() + 2) * 2 + 2);
}

TEST_F(RunKeyTest, DisablingDeletesTheValueAndAMissingValueIsNoError) {
    ASSERT_TRUE(m_autostart.set_autostart(true));
    for (int round = 0; round < 2; ++round) {
        Status disabled = m_autostart.set_autostart(false);
        ASSERT_TRUE(disabled) << disabled.error();
        EXPECT_EQ(read_raw_value(), std::nullopt) << "round " << round;
        EXPECT_FALSE(m_autostart.is_autostart_registered());
    }
}

// Only the value's presence counts: whatever its type and data, it is registered.
TEST_F(RunKeyTest, AnyValueOfTheNameCountsAsRegistered) {
    EXPECT_FALSE(m_autostart.is_autostart_registered());
    const RawValue values[] = {string_value(L""), string_value(L"notepad.exe"),
                               RawValue{REG_DWORD, {1, 0, 0, 0}}};
    for (const auto& value : values) {
        write_raw_value(value);
        EXPECT_TRUE(m_autostart.is_autostart_registered()) << value.type;
    }
}

// Settings are read on many threads at once, each read opening, querying and closing the key: another
// thread opening and closing the key in the middle of this thread's sequence takes nothing from it.
TEST_F(RunKeyTest, EachThreadKeepsTheKeyItOpened) {
    ASSERT_TRUE(m_autostart.set_autostart(true));
    ASSERT_EQ(m_registry.open_run_key(RunKeyRegistry::Access::query_value), ERROR_SUCCESS);
    std::thread other([&] {
        EXPECT_TRUE(m_autostart.is_autostart_registered());
        EXPECT_TRUE(m_autostart.set_autostart(true));
    });
    other.join();
    EXPECT_EQ(m_registry.query_value(u"Velmora"), ERROR_SUCCESS);
    m_registry.close_run_key();
    EXPECT_EQ(read_raw_value(), registered_value());
}

TEST_F(RunKeyTest, AdapterRefusesCallsItCannotCarryOutSafely) {
    EXPECT_EQ(m_registry.query_value(u"Velmora"), ERROR_INVALID_HANDLE) << "no key is open";
    ASSERT_EQ(m_registry.open_run_key(RunKeyRegistry::Access::set_value), ERROR_SUCCESS);
    // Two units and a null are 6 bytes; a larger count would make the registry read past the data.
    EXPECT_EQ(m_registry.set_string_value(u"Velmora", std::u16string(u"ab\0", 3), 8),
              ERROR_INVALID_PARAMETER);
    m_registry.close_run_key();
    EXPECT_EQ(read_raw_value(), std::nullopt);
}

// load_settings over the real registry: the stored preference and the registration are brought together as
// the settings store promises, and the file is never written by a read.
TEST_F(RunKeyTest, LoadSettingsReconcilesTheFileWithTheRegistration) {
    struct Case {
        const char* what;
        std::optional<bool> file_says; // nothing: no settings.json
        bool registered_before;
        bool loaded;
        bool registered_after;
    };
    const Case cases[] = {
        {"no file, no value", std::nullopt, false, false, false},
        {"no file, value", std::nullopt, true, true, true},
        {"file true, value deleted outside", true, false, true, true},
        {"file false, value present", false, true, true, true},
        {"file false, no value", false, false, false, false},
        {"file true, value present", true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDataLocation data;
        SettingsStore store(data, m_autostart);
        std::optional<std::string> file_text;
        if (c.file_says) {
            AppSettings stored;
            stored.application_startup = *c.file_says;
            file_text = settings_file_text(stored);
            std::ofstream(store.settings_path(), std::ios::binary) << *file_text;
        }
        delete_raw_value();
        if (c.registered_before)
            write_raw_value(registered_value());

        EXPECT_EQ(store.load_settings().application_startup, c.loaded);
        EXPECT_EQ(read_raw_value().has_value(), c.registered_after);
        if (c.registered_after) {
            EXPECT_EQ(read_raw_value(), registered_value());
        }
        EXPECT_EQ(read_whole(store.settings_path()), file_text);
    }
}

TEST_F(RunKeyTest, SaveSettingsWritesAndRemovesTheValue) {
    FakeDataLocation data;
    SettingsStore store(data, m_autostart);
    AppSettings settings;

    settings.application_startup = true;
    Status saved = store.save_settings(settings, nullptr);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(read_raw_value(), registered_value());

    settings.application_startup = false;
    saved = store.save_settings(settings, nullptr);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(read_raw_value(), std::nullopt);
    EXPECT_FALSE(store.load_settings().application_startup);
}

} // namespace
} // namespace velmora
