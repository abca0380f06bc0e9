#pragma once

// WebView2Loader.dll, loaded at run time from the program's own folder: the WebView2 runtime's version and
// the creation of its environment.

#include "core/result.h"

#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <WebView2.h>
#include <windows.h>

namespace velmora {

// The loader is looked for only beside the program, by its full path, so that a missing loader is the same
// case as a missing runtime (the window cannot be shown) rather than a program that cannot start, and no
// other folder's DLL of that name is ever loaded.
class WebView2Loader {
public:
    // Loads WebView2Loader.dll from `folder` (the program's folder when empty).
    explicit WebView2Loader(std::wstring folder = {});
    ~WebView2Loader();
    WebView2Loader(const WebView2Loader&) = delete;
    WebView2Loader& operator=(const WebView2Loader&) = delete;

    // The installed runtime's version, or why there is none to use (no loader, no runtime).
    Result<std::string> runtime_version() const;

    // CreateCoreWebView2EnvironmentWithOptions with the installed runtime and no options. A failure comes
    // either as the result or through `handler`.
    HRESULT create_environment(const std::wstring& user_data_folder,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const;

private:
    using CreateEnvironment =
        HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
    using RuntimeVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

    HMODULE m_module = nullptr;
    DWORD m_load_error = 0;
    CreateEnvironment m_create = nullptr;
    RuntimeVersion m_version = nullptr;
};

// The folder the running program lives in, without a closing backslash.
std::wstring program_folder();

} // namespace velmora
