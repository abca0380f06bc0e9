/*
 * Checks which addresses name a file of the page, which of them start it, and which content type a
 * file name gets.
 */
#include "shell/page_policy.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace velmora::testing {
namespace {

TEST(PagePolicy, AddressesOnThePagesOriginNameItsFilesAndNothingElseDoes) {
    struct Case {
        std::string_view uri;
        std::optional<std::string> file;
        bool start;
    };
    // Query and fragment are dropped, so index.html?lang=en#timer names index.html, and the case
    // of scheme and host does not matter. The host has to match as a whole: a longer name, a port
    // or a user part in front of another host makes it a different origin.
    const Case cases[] = {
        {"https://velmora.invalid/index.html", "index.html", true},
        {"https://velmora.invalid/index.html?lang=en#timer", "index.html", true},
        {"HTTPS://Velmora.Invalid/index.html", "index.html", true},
        {"https://velmora.invalid/views/timer.js", "views/timer.js", false},
        {"https://velmora.invalid/fonts/almarai-arabic-400-normal.woff2",
         "fonts/almarai-arabic-400-normal.woff2", false},
        // Traversal and odd paths never reach a file.
        {"https://velmora.invalid/../index.html", std::nullopt, false},
        {"https://velmora.invalid/views/../index.html", std::nullopt, false},
        {"https://velmora.invalid/./index.html", std::nullopt, false},
        {"https://velmora.invalid//index.html", std::nullopt, false},
        {"https://velmora.invalid/views\\..\\index.html", std::nullopt, false},
        {"https://velmora.invalid/", std::nullopt, false},
        {"https://velmora.invalid", std::nullopt, false},
        // Another origin that merely starts alike.
        {"https://velmora.invalid.example.com/index.html", std::nullopt, false},
        {"https://velmora.invalid:8443/index.html", std::nullopt, false},
        {"https://velmora.invalid@example.com/index.html", std::nullopt, false},
        {"http://velmora.invalid/index.html", std::nullopt, false},
        {"https://example.com/index.html", std::nullopt, false},
        {"about:blank", std::nullopt, false},
        {"", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(web_page_file(c.uri), c.file);
        // Naming a file is not enough to be a start: views/timer.js has a file but is expected to
        // be false here.
        EXPECT_EQ(is_web_page_start(c.uri), c.start);
    }
}

TEST(PagePolicy, ContentTypesFollowTheExtension) {
    EXPECT_EQ(page_content_type("index.html"), "text/html");
    EXPECT_EQ(page_content_type("views/timer.js"), "text/javascript");
    EXPECT_EQ(page_content_type("styles/app.css"), "text/css");
    EXPECT_EQ(page_content_type("fonts/a.woff2"), "font/woff2");
    EXPECT_EQ(page_content_type("icons/logo.svg"), "image/svg+xml");
    // A name without an extension falls back to the type for plain bytes.
    EXPECT_EQ(page_content_type("README"), "application/octet-stream");
}

} // namespace
} // namespace velmora::testing
