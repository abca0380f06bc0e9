#pragma once

// Shell link files (.lnk) through IShellLinkW, with the application id that ties the shortcut to the
// program's windows and notifications.

#include "core/result.h"

#include <filesystem>
#include <string>

namespace velmora {

struct ShortcutFile {
    std::filesystem::path target;
    std::wstring description;
    // System.AppUserModel.ID: the taskbar groups the program's windows under the shortcut, and notifications
    // are named after it.
    std::wstring application_id;
};

// Writes (or replaces) the shortcut at `path`, its folder made when missing. COM must be started on the
// calling thread.
Status write_shortcut_file(const std::filesystem::path& path, const ShortcutFile& shortcut);

// Reads a shortcut back; COM must be started on the calling thread.
Result<ShortcutFile> read_shortcut_file(const std::filesystem::path& path);

} // namespace velmora
