// Windows system error codes in the DOS numbering of the error stop: the
// codes up to 18 as they are, the critical errors 19-31 as 150 plus their
// code, a few others by meaning. Pure code, built on every platform so that
// its unit tests run on Linux too.
#include "windows_errors.h"

#include "error_codes.h"

namespace {

// The Windows system error codes that are not DOS numbers already.
enum WindowsErrorCode : unsigned long {
    windows_last_dos_number = 18,  // ERROR_NO_MORE_FILES
    windows_write_protect = 19,    // ERROR_WRITE_PROTECT: critical error 0
    windows_general_failure = 31,  // ERROR_GEN_FAILURE: critical error 12
    windows_sharing_violation = 32,
    windows_lock_violation = 33,
    windows_handle_disk_full = 39,
    windows_file_exists = 80,
    windows_cannot_make = 82,
    windows_disk_full = 112,
    windows_invalid_name = 123,
    windows_bad_pathname = 161,
    windows_already_exists = 183,
    windows_filename_too_long = 206,
    windows_directory_name_invalid = 267,
    windows_cant_access_file = 1920,
    windows_cant_resolve_filename = 1921,
};

constexpr int critical_error_base = 150;

}  // namespace

int dos_error_number_of_windows_code(unsigned long code) {
    if (code >= 1 && code <= windows_last_dos_number) return static_cast<int>(code);
    // Moves 19-31 onto 150-162: write protect, 19, gives 150 and general failure, 31, gives 162.
    if (code >= windows_write_protect && code <= windows_general_failure)
        return critical_error_base + static_cast<int>(code - windows_write_protect);
    switch (code) {
        // A name already taken or a file in use counts as access denied. create_temporary ends
        // here with ERROR_FILE_EXISTS when its 100 attempts run out.
        case windows_sharing_violation:
        case windows_lock_violation:
        case windows_file_exists:
        case windows_cannot_make:
        case windows_already_exists:
        case windows_cant_access_file:
        case windows_cant_resolve_filename: return error_access_denied;
        case windows_handle_disk_full:
        case windows_disk_full: return error_disk_full;
        // file_create passes ERROR_INVALID_NAME for an empty, dot or overlong name, so those stop
        // as path not found.
        case windows_invalid_name:
        case windows_bad_pathname:
        case windows_filename_too_long:
        case windows_directory_name_invalid: return error_path_not_found;
        default: return error_general_failure;
    }
}
