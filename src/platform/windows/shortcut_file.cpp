/*
 * Saves and loads a shortcut through one in-process shell link object, seen through three
 * interfaces: IShellLinkW for the target and description, IPropertyStore for the application id
 * and IPersistFile for the file. Writing fills the object in memory and touches the disk last, so
 * an earlier failure leaves an existing shortcut as it was. Reading loads the file first and then
 * asks for each field; only a failed creation or load is an error, and a field that cannot be read
 * stays empty.
 */
#include "platform/windows/shortcut_file.h"

#include "core/windows/system_error.h"
#include "platform/windows/com_ref.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <cstring>
#include <system_error>
#include <windows.h>

// The shell's and COM's headers need the types of windows.h, so they come after it.
#include <objbase.h>
#include <objidl.h>
#include <propidl.h>
#include <propsys.h>
#include <shlobj.h>

namespace velmora {

namespace {

// System.AppUserModel.ID, as propkey.h defines it.
constexpr PROPERTYKEY k_application_id_key{
    {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5};

Error failure(const std::string& what, HRESULT result) {
    return make_error(what + ": " + hresult_text(result));
}

} // namespace

Status write_shortcut_file(const std::filesystem::path& path, const ShortcutFile& shortcut) {
    ComRef<IShellLinkW> link;
    HRESULT result =
        CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.put_void());
    if (FAILED(result))
        return failure("the shortcut cannot be made", result);
    link->SetPath(shortcut.target.c_str());
    link->SetWorkingDirectory(shortcut.target.parent_path().c_str());
    link->SetDescription(shortcut.description.c_str());
    link->SetIconLocation(shortcut.target.c_str(), 0);

    ComRef<IPropertyStore> properties;
    result = link->QueryInterface(IID_IPropertyStore, properties.put_void());
    if (FAILED(result))
        return failure("the shortcut cannot carry the application id", result);
    PROPVARIANT value;
    PropVariantInit(&value);
    // Bytes, with the terminating null counted: an id of 10 characters takes (10 + 1) * 2 = 22.
    const std::size_t bytes = (shortcut.application_id.size() + 1) * sizeof(wchar_t);
    value.vt = VT_LPWSTR;
    // PropVariantClear frees a VT_LPWSTR string with CoTaskMemFree, so the copy must come from
    // COM's task allocator.
    value.pwszVal = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (value.pwszVal == nullptr)
        return make_error("the shortcut cannot carry the application id: out of memory");
    std::memcpy(value.pwszVal, shortcut.application_id.c_str(), bytes);
    result = properties->SetValue(k_application_id_key, value);
    // Runs before the result is looked at, so the copy is freed whether or not SetValue took the
    // id.
    PropVariantClear(&value);
    if (SUCCEEDED(result))
        result = properties->Commit();
    if (FAILED(result))
        return failure("the shortcut cannot carry the application id", result);

    std::error_code ignored;
    // An error here is dropped because a folder that is still missing makes Save fail, and that
    // failure is reported.
    std::filesystem::create_directories(path.parent_path(), ignored);
    ComRef<IPersistFile> file;
    result = link->QueryInterface(IID_IPersistFile, file.put_void());
    if (SUCCEEDED(result))
        result = file->Save(path.c_str(), TRUE);
    if (FAILED(result))
        return failure("the shortcut cannot be saved", result);
    return Status::success();
}

Result<ShortcutFile> read_shortcut_file(const std::filesystem::path& path) {
    ComRef<IShellLinkW> link;
    HRESULT result =
        CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.put_void());
    ComRef<IPersistFile> file;
    if (SUCCEEDED(result))
        result = link->QueryInterface(IID_IPersistFile, file.put_void());
    if (SUCCEEDED(result))
        result = file->Load(path.c_str(), STGM_READ);
    if (FAILED(result))
        return failure("the shortcut cannot be read", result);
    ShortcutFile shortcut;
    wchar_t text[MAX_PATH * 2] = {};
    // For a link without a path GetPath returns S_FALSE, which SUCCEEDED accepts; the zeroed
    // buffer then gives an empty target.
    if (SUCCEEDED(link->GetPath(text, MAX_PATH * 2, nullptr, 0)))
        shortcut.target = text;
    // The buffer still holds the target path, which must not pass for the description if the next
    // call writes nothing.
    text[0] = L'\0';
    if (SUCCEEDED(link->GetDescription(text, MAX_PATH * 2)))
        shortcut.description = text;
    ComRef<IPropertyStore> properties;
    if (SUCCEEDED(link->QueryInterface(IID_IPropertyStore, properties.put_void()))) {
        PROPVARIANT value;
        PropVariantInit(&value);
        // GetValue also succeeds for a link without the id, giving VT_EMPTY, so the type is
        // checked before the string pointer is read.
        if (SUCCEEDED(properties->GetValue(k_application_id_key, &value)) && value.vt == VT_LPWSTR &&
            value.pwszVal != nullptr)
            shortcut.application_id = value.pwszVal;
        PropVariantClear(&value);
    }
    return shortcut;
}

} // namespace velmora
