#include "process_test_support.h"
#include "shell/win32/page_file_table.h"
#include "shell/win32/page_files.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {
namespace {

// The source tree as Wine shows it: the build machine's / is drive Z:.
const std::string k_source_dir = std::string("Z:") + VELMORA_SOURCE_DIR;

using testing::read_whole;

// The file each page path was made from: the page's own files under ui/, the font under fonts/.
std::string source_of(std::string_view page_path) {
    constexpr std::string_view fonts = "fonts/";
    if (page_path.starts_with(fonts))
        return k_source_dir + "/ui/node_modules/@fontsource/almarai/files/" +
               std::string(page_path.substr(fonts.size()));
    return k_source_dir + "/ui/" + std::string(page_path);
}

// Every file of the page comes back with exactly the bytes of its source, whether it was stored compressed or,
// as woff2 is, as it was.
TEST(PageFiles, ServeEveryFileWithTheBytesOfItsSource) {
    const std::vector<std::string_view> paths = page_file_paths();
    EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
    EXPECT_EQ(std::adjacent_find(paths.begin(), paths.end()), paths.end()) << "a path is listed twice";
    for (const std::string_view expected : {"index.html", "main.js", "views/timer.js", "logic/moments.js",
                                            "styles/base.css", "styles/fonts.css",
                                            "fonts/almarai-arabic-400-normal.woff2",
                                            "fonts/almarai-latin-800-normal.woff2"})
        EXPECT_TRUE(std::binary_search(paths.begin(), paths.end(), expected)) << expected << " is not served";

    for (const std::string_view path : paths) {
        SCOPED_TRACE(std::string(path));
        const std::optional<std::string> source = read_whole(source_of(path));
        ASSERT_TRUE(source) << "cannot read " << source_of(path);
        const std::optional<std::string> served = page_file(path);
        ASSERT_TRUE(served);
        EXPECT_TRUE(*served == *source) << "served " << served->size() << " bytes, the source has " << source->size();
    }

    for (const EmbeddedFile& file : k_embedded_page_files)
        EXPECT_EQ(file.gzip, !file.path.ends_with(".woff2")) << file.path;
}

// Only the table's own paths answer: nothing outside the page, nothing of its tests or npm files, no other
// spelling of a page path, and not the bridge script.
TEST(PageFiles, AnswerNothingForAnyOtherPath) {
    const std::string_view others[] = {
        "",
        "unknown.html",
        "../CMakeLists.txt",
        "../ui/index.html",
        "/index.html",
        "./index.html",
        "index.html/",
        "Index.html",
        std::string_view("index.html\0", 11),
        "views",
        "views/",
        "package.json",
        "tests/state.test.js",
        "node_modules/@fontsource/almarai/files/almarai-arabic-400-normal.woff2",
        "fonts/almarai-arabic-500-normal.woff2",
        "bridge.js",
    };
    for (const std::string_view path : others)
        EXPECT_EQ(page_file(path), std::nullopt) << "\"" << path << "\"";
}

// The bridge script is compiled in whole, for the host to inject, and is none of the page's files.
TEST(PageFiles, KeepTheBridgeScriptApart) {
    const std::optional<std::string> source = read_whole(k_source_dir + "/src/shell/gtk/bridge.js");
    ASSERT_TRUE(source);
    EXPECT_FALSE(source->empty());
    EXPECT_TRUE(bridge_script() == *source);
    for (const std::string_view path : page_file_paths())
        EXPECT_FALSE(path.ends_with("bridge.js")) << path;
}

} // namespace
} // namespace velmora
