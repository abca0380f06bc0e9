#pragma once

// The Run key as a small in-memory registry: values can be written, queried and deleted while the key is
// open, every call is logged in order, and each call's status can be forced to a failure code.

#include "platform/run_key_registry.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora::testing {

class FakeRunKeyRegistry final : public RunKeyRegistry {
public:
    static constexpr long file_not_found = 2; // ERROR_FILE_NOT_FOUND
    static constexpr long access_denied = 5;  // ERROR_ACCESS_DENIED

    struct SetCall {
        std::u16string name;
        std::u16string data;
        std::uint32_t byte_count = 0;
    };

    // Configuration. A nonzero status makes that call fail without changing the values.
    std::optional<std::u16string> executable = u"C:\\Velmora\\velmora.exe";
    long open_status = 0;
    long query_status = 0;
    long set_status = 0;
    long delete_status = 0;

    // State: the values under the key, the call log ("open_run_key(set_value)", "set_string_value(Velmora)",
    // "close_run_key()", ...), the arguments of every set call, and whether the key is open now.
    std::map<std::u16string, std::u16string> values;
    std::vector<std::string> calls;
    std::vector<SetCall> set_calls;
    bool key_open = false;

    std::optional<std::u16string> executable_path() override {
        calls.push_back("executable_path()");
        return executable;
    }

    long open_run_key(Access access) override {
        calls.push_back(access == Access::query_value ? "open_run_key(query_value)"
                                                      : "open_run_key(set_value)");
        if (open_status == 0)
            key_open = true;
        return open_status;
    }

    long query_value(const std::u16string& name) override {
        calls.push_back("query_value(" + narrow(name) + ")");
        if (query_status != 0)
            return query_status;
        return values.count(name) ? 0 : file_not_found;
    }

    long set_string_value(const std::u16string& name, const std::u16string& data,
                          std::uint32_t byte_count) override {
        calls.push_back("set_string_value(" + narrow(name) + ")");
        set_calls.push_back({name, data, byte_count});
        if (set_status != 0)
            return set_status;
        values[name] = data;
        return 0;
    }

    long delete_value(const std::u16string& name) override {
        calls.push_back("delete_value(" + narrow(name) + ")");
        if (delete_status != 0)
            return delete_status;
        return values.erase(name) ? 0 : file_not_found;
    }

    void close_run_key() override {
        calls.push_back("close_run_key()");
        key_open = false;
    }

    // ASCII names for the call log; other code units show as '?'.
    static std::string narrow(const std::u16string& text) {
        std::string result;
        for (char16_t unit : text)
            result += unit < 0x80 ? static_cast<char>(unit) : '?';
        return result;
    }
};

} // namespace velmora::testing
