// errno in the DOS numbering of the error stop (2 file not found, 5 access
// denied, 101 disk full and the rest). Built for Unix and the web only: the
// Windows file layer has its own mapping in windows_errors.cpp.
#include "error_codes.h"

#include <cerrno>

// ENOENT gives 3, not error_file_not_found. Call it only after a failure: 0 falls to the default
// and gives 162.
int dos_error_number(int os_error) {
    switch (os_error) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case EINVAL:
        case EILSEQ: return error_path_not_found;
        case EMFILE:
        case ENFILE: return error_too_many_open_files;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EEXIST:
        case ETXTBSY:
        case ELOOP:
        case EBUSY: return error_access_denied;
        case EBADF: return error_invalid_handle;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return error_disk_full;
        case EROFS: return error_write_protected;
        case ENXIO:
        case ENODEV: return error_drive_not_ready;
        case EIO: return error_device_write_fault;
        default: return error_general_failure;
    }
}
