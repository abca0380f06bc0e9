// Win32 file calls (CreateFileW, WriteFile, FlushFileBuffers, MoveFileExW) behind the atomic file writes.
#include "core/atomic_file.h"
#include "core/windows/system_error.h"

#include <atomic>
#include <string>
#include <windows.h>

namespace velmora {

namespace {

Error last_error() {
    return make_error(system_error_text(GetLastError()));
}

// Closes the temporary file on every path out of write_file_atomically and deletes it unless the move has
// already given it the target's name.
class TemporaryFile {
public:
    TemporaryFile(HANDLE handle, std::filesystem::path path) : m_handle(handle), m_path(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
        if (!m_moved)
            DeleteFileW(m_path.c_str());
    }

    HANDLE handle() const { return m_handle; }
    const std::filesystem::path& path() const { return m_path; }

    // The handle is gone either way; on failure GetLastError says why.
    bool close() {
        BOOL closed = CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
        return closed != FALSE;
    }

    void mark_moved() { m_moved = true; }

private:
    HANDLE m_handle;
    std::filesystem::path m_path;
    bool m_moved = false;
};

struct CreatedFile {
    HANDLE handle;
    std::filesystem::path path;
};

// Creates a temporary file next to the target under a name unique to this process and call, opened for this
// writer alone; a leftover of a crashed earlier run with the same name is skipped, never reused.
Result<CreatedFile> create_temporary(const std::filesystem::path& target) {
    static std::atomic<unsigned long> s_counter{0};
    std::filesystem::path folder = target.parent_path();
    if (folder.empty())
        folder = L".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring name = L".";
        name += target.filename().wstring();
        name += L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++s_counter);
        std::filesystem::path temporary = folder / name;
        HANDLE handle = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE)
            return CreatedFile{handle, std::move(temporary)};
        if (GetLastError() != ERROR_FILE_EXISTS)
            return last_error();
    }
    return last_error();
}

} // namespace

Status write_file_atomically(const std::filesystem::path& path, std::string_view contents) {
    // The temporary file lives next to the target so that the final move is a rename within one volume.
    Result<CreatedFile> created = create_temporary(path);
    if (!created)
        return make_error(created.error());
    TemporaryFile temporary(created->handle, std::move(created->path));

    const char* next = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(temporary.handle(), next, chunk, &written, nullptr))
            return last_error();
        next += written;
        left -= written;
    }
    if (!FlushFileBuffers(temporary.handle()))
        return last_error();
    if (!temporary.close())
        return last_error();
    if (!MoveFileExW(temporary.path().c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return last_error();
    temporary.mark_moved();
    return Status::success();
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path, std::uintmax_t limit) {
    // Others may go on reading, writing or replacing the file meanwhile, as they could on Linux.
    HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    // Only a file on disk is read (not a pipe or a device), and only up to one byte past the limit.
    LARGE_INTEGER size{};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size) || size.QuadPart < 0 ||
        static_cast<std::uintmax_t>(size.QuadPart) > limit) {
        CloseHandle(handle);
        return std::nullopt;
    }
    std::string contents;
    char buffer[8192];
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(handle, buffer, sizeof buffer, &count, nullptr)) {
            CloseHandle(handle);
            return std::nullopt;
        }
        if (count == 0)
            break;
        contents.append(buffer, count);
        if (contents.size() > limit) {
            CloseHandle(handle);
            return std::nullopt;
        }
    }
    CloseHandle(handle);
    return contents;
}

Status create_private_folders(const std::filesystem::path& folder) {
    // The folders inherit the user profile's access rules, which keep other users out already.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return make_error(error.message());
    return Status::success();
}

} // namespace velmora
