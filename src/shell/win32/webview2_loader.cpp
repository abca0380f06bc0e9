// LoadLibraryExW and GetProcAddress on WebView2Loader.dll.

#include "shell/win32/webview2_loader.h"

#include "core/windows/system_error.h"
#include "platform/windows/wide_text.h"

#include <cstdio>

namespace velmora {

// Finds the program's folder, loads the WebView2 loader DLL and calls two of its exports through
// function pointers. The constructor reports no failure itself: it leaves the handle or a pointer
// null, and the later calls turn that state into an error text or an HRESULT. The pointers lead
// into the module the destructor frees, so they are good only while the object lives.
std::wstring program_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        // A truncated path returns the full buffer size, so only a smaller length is complete: 260
        // from a 260-character buffer means another try with 520.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

WebView2Loader::WebView2Loader(std::wstring folder) {
    if (folder.empty())
        folder = program_folder();
    const std::wstring path = folder + L"\\WebView2Loader.dll";
    // LOAD_WITH_ALTERED_SEARCH_PATH: the loader's own dependencies are looked for beside it first.
    m_module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (m_module == nullptr) {
        // Read at once, before another Win32 call can overwrite it.
        m_load_error = GetLastError();
        return;
    }
    m_create = reinterpret_cast<CreateEnvironment>(
        reinterpret_cast<void*>(GetProcAddress(m_module, "CreateCoreWebView2EnvironmentWithOptions")));
    m_version = reinterpret_cast<RuntimeVersion>(
        reinterpret_cast<void*>(GetProcAddress(m_module, "GetAvailableCoreWebView2BrowserVersionString")));
}

WebView2Loader::~WebView2Loader() {
    if (m_module != nullptr)
        FreeLibrary(m_module);
}

Result<std::string> WebView2Loader::runtime_version() const {
    if (m_module == nullptr)
        return make_error("WebView2Loader.dll cannot be loaded: " +
                          hresult_text(HRESULT_FROM_WIN32(m_load_error)));
    if (m_create == nullptr || m_version == nullptr)
        return make_error("WebView2Loader.dll lacks the functions the program needs");
    LPWSTR version = nullptr;
    const HRESULT result = m_version(nullptr, &version);
    if (FAILED(result) || version == nullptr) {
        if (version != nullptr)
            CoTaskMemFree(version);
        // A success code without a string still needs a failing code for the text.
        return make_error("no WebView2 runtime is installed: " +
                          hresult_text(FAILED(result) ? result : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)));
    }
    std::string text = narrow(version);
    CoTaskMemFree(version);
    return text;
}

HRESULT WebView2Loader::create_environment(
    const std::wstring& user_data_folder,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const {
    // A loaded module without the export leaves m_load_error at 0, which HRESULT_FROM_WIN32 would
    // turn into S_OK; the caller would then wait for a handler that is never called.
    if (m_create == nullptr)
        return HRESULT_FROM_WIN32(m_load_error != 0 ? m_load_error : ERROR_PROC_NOT_FOUND);
    return m_create(nullptr, user_data_folder.c_str(), nullptr, handler);
}

} // namespace velmora
