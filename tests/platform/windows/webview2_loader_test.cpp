// The package's real WebView2Loader.dll, copied beside the tests: loaded by full path, it finds no runtime
// here (none exists under Wine), and the environment's creation says so, as the call's result or through its
// handler, never as a success.

#include "shell/win32/com_handler.h"
#include "shell/win32/webview2_loader.h"

#include <chrono>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace velmora::testing {
namespace {

using ::testing::HasSubstr;

TEST(WebView2Loader, TheRealLoaderFindsNoRuntimeAndTheEnvironmentFailsEitherWay) {
    const WebView2Loader loader;
    const Result<std::string> version = loader.runtime_version();
    ASSERT_FALSE(version) << "a WebView2 runtime answered: " << *version;
    EXPECT_THAT(version.error(), HasSubstr("no WebView2 runtime is installed")) << "the loader itself loaded";

    std::optional<HRESULT> completed;
    auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [&completed](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
            completed = SUCCEEDED(result) && environment == nullptr ? E_POINTER : result;
            return S_OK;
        });
    const HRESULT called = loader.create_environment(L"C:\\velmora-test-data", handler.get());
    if (SUCCEEDED(called)) {
        // The failure comes through the handler, on this thread's message loop.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!completed && std::chrono::steady_clock::now() < deadline) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(completed.has_value()) << "neither the call nor its handler answered";
        EXPECT_TRUE(FAILED(*completed));
    } else {
        EXPECT_FALSE(completed.has_value() && SUCCEEDED(*completed));
    }
}

TEST(WebView2Loader, AMissingLoaderIsTheSameAsAMissingRuntime) {
    const WebView2Loader loader(L"C:\\no-such-folder");
    const Result<std::string> version = loader.runtime_version();
    ASSERT_FALSE(version);
    EXPECT_THAT(version.error(), HasSubstr("WebView2Loader.dll cannot be loaded"));
    EXPECT_TRUE(FAILED(loader.create_environment(L"C:\\velmora-test-data", nullptr)));
}

} // namespace
} // namespace velmora::testing
