// settings.json as the program reads it: the strict reader, and the store that falls back to the defaults and
// reconciles the record with the autostart registration. A record that reads must read back the same from
// the text the program writes for it.

#include "fakes/fake_autostart.h"
#include "fakes/fake_data_location.h"
#include "fuzz_support.h"
#include "settings/app_settings.h"
#include "settings/settings_store.h"

#include <cstddef>
#include <cstdint>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static testing::FakeDataLocation folder;
    const std::string_view text = fuzzing::input_text(data, size);

    Result<AppSettings> parsed = parse_settings(text);
    if (parsed) {
        Result<AppSettings> again = parse_settings(settings_file_text(*parsed));
        fuzzing::require(again && *again == *parsed, "written settings read back as the same record");
    } else {
        fuzzing::require(!parsed.error().empty(), "a refused settings text says why");
    }

    fuzzing::write_file(folder.dir() / "settings.json", text);
    testing::FakeAutostart autostart;
    SettingsStore store(folder, autostart);
    AppSettings loaded = store.load_settings();
    AppSettings expected = parsed ? *parsed : AppSettings{};
    fuzzing::require(loaded == expected, "the store loads the record it reads, or the defaults");
    return 0;
}
