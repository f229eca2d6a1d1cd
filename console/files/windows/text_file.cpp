// The application file on Windows: the same contract as on Unix (a
// temporary file beside the target, flushed to disk and moved over it only
// when complete, the same refusals), through the Win32 file API with UTF-16
// names. The temporary file is marked for removal until it is complete, so
// that not even a killed process leaves it behind.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "runtime.h"
#include "text_file.h"
#include "unfinished_file.h"
#include "unfinished_os_file.h"
#include "windows_errors.h"
#include "windows_names.h"

namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

[[noreturn]] void fail(ErrorSite site, DWORD code) {
    error_stop(dos_error_number_of_windows_code(code), site, static_cast<int>(code));
}

HANDLE os_file_of(const TextFile& file) { return reinterpret_cast<HANDLE>(file.os_file); }

const wchar_t* wide(const WindowsName& name) { return reinterpret_cast<const wchar_t*>(name.units); }

bool is_plain_name(const char* name) {
    return name[0] != '\0' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// Whether an existing file may be replaced: 0, or the system error that
// refuses it. Only a file that is not read-only may go; a folder, a link
// (a reparse point) or a device is refused.
DWORD replaceable(const WindowsName& name) {
    const DWORD attributes = ::GetFileAttributesW(wide(name));
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : error;
    }
    if (attributes &
        (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
        return ERROR_ACCESS_DENIED;
    return 0;
}

// Marks the open temporary file to be removed when it is closed, or
// takes the mark off again once the file is complete: while it is on, the
// system removes the file however the process ends, a killed one too.
bool remove_on_close(HANDLE file, bool on) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = on ? TRUE : FALSE;
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

// A temporary name beside the target that no file has yet, created at once.
HANDLE create_temporary(const char* name) {
    const unsigned seed = static_cast<unsigned>(::GetTickCount64()) ^ (::GetCurrentProcessId() << 16);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::snprintf(unfinished_file_name, sizeof unfinished_file_name, ".%s.%06X", name,
                      (seed + attempt * 0x9E3779B1u) & 0xFFFFFFu);
        const WindowsName temp = windows_name_utf16(unfinished_file_name);
        const HANDLE created =
            ::CreateFileW(wide(temp), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created != INVALID_HANDLE_VALUE) return created;
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            unfinished_file_name[0] = '\0';
            fail(site_file_create, error);
        }
    }
    unfinished_file_name[0] = '\0';
    fail(site_file_create, ERROR_FILE_EXISTS);
}

}  // namespace

// Writes all of the bytes; a write that stores nothing at all is a full disk.
void file_write_block(TextFile& file, const unsigned char* bytes, int count) {
    int done = 0;
    while (done < count) {
        DWORD written = 0;
        if (!::WriteFile(os_file_of(file), bytes + done, static_cast<DWORD>(count - done), &written, nullptr))
            fail(site_file_write, ::GetLastError());
        if (written == 0) error_stop(error_disk_full, site_file_write, 0);
        done += static_cast<int>(written);
    }
}

void file_create(TextFile& file, const char* name) {
    file = TextFile{};
    if (!is_plain_name(name) || std::strlen(name) + TextFile::temp_name_extra > sizeof file.name)
        fail(site_file_create, ERROR_INVALID_NAME);
    std::snprintf(file.name, sizeof file.name, "%s", name);
    mend_windows_name(file.name);

    if (const DWORD refused = replaceable(windows_name_utf16(file.name))) fail(site_file_create, refused);
    const HANDLE temporary = create_temporary(file.name);
    file.os_file = reinterpret_cast<std::intptr_t>(temporary);
    unfinished_os_file = temporary;
    std::memcpy(file.temp_name, unfinished_file_name, sizeof file.temp_name);
    if (!remove_on_close(temporary, true)) fail(site_file_create, ::GetLastError());
}

void file_close(TextFile& file) {
    if (file.count > 0) file_write_block(file, file.buffer, file.count);
    file.count = 0;
    if (!::FlushFileBuffers(os_file_of(file))) fail(site_file_close, ::GetLastError());
    if (!remove_on_close(os_file_of(file), false)) fail(site_file_close, ::GetLastError());
    unfinished_os_file = nullptr;
    const BOOL closed = ::CloseHandle(os_file_of(file));
    file.os_file = -1;
    if (!closed) fail(site_file_close, ::GetLastError());
    // Whatever took the real name since file_create is checked again.
    const WindowsName target = windows_name_utf16(file.name);
    if (const DWORD refused = replaceable(target)) fail(site_file_close, refused);
    // A break, or a closed window, that came while the file was written
    // (flushing it to disk may take long) ends the run before the file is in
    // place: no file, as at any other moment of the run.
    take_break_or_end_request();
    // Only now does the real name change: from the old file to the whole new one.
    const WindowsName temp = windows_name_utf16(file.temp_name);
    if (!::MoveFileExW(wide(temp), wide(target), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail(site_file_close, ::GetLastError());
    unfinished_file_name[0] = '\0';
}
