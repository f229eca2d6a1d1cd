#include "runtime.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>

#include "console_backend.h"
#include "screen_model.h"
#include "text_file.h"

namespace {

volatile std::sig_atomic_t break_pending = 0;
bool breaking = false;  // the break's own "^C" must not take the break again

void write_all(int fd, const char* text, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nowhere left to say it
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

}  // namespace

int dos_error_number(int os_error) {
    switch (os_error) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case EINVAL:
        case EILSEQ:
            return error_path_not_found;
        case EMFILE:
        case ENFILE:
            return error_too_many_open_files;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EEXIST:
        case ETXTBSY:
        case ELOOP:
        case EBUSY:
            return error_access_denied;
        case EBADF:
            return error_invalid_handle;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return error_disk_full;
        case EROFS:
            return error_write_protected;
        case ENXIO:
        case ENODEV:
            return error_drive_not_ready;
        case EIO:
            return 160;  // device write fault
        default:
            return error_general_failure;
    }
}

void end_program(int status) {
    console_present();
    console_restore();
    discard_unfinished_file();
    console_exit(status);
}

void error_stop(int error_number, ErrorSite site, int os_error) {
    static bool stopping = false;
    discard_unfinished_file();
    // A file failure leaves the screen as the program last drew it; a failed
    // console is not asked to draw again.
    if (!stopping && site >= site_file_create) {
        stopping = true;
        console_present();
    }
    stopping = true;
    console_restore();
    char message[64];
    const int length = std::snprintf(message, sizeof message, "Runtime error %03d at %04X:%04X.\r\n",
                                     error_number, site & 0xFFFFu,
                                     static_cast<unsigned>(os_error) & 0xFFFFu);
    // On a terminal the message starts at column 1: on the next row when the
    // cursor stands inside a row, so that it does not land mid-row.
    if (::isatty(STDOUT_FILENO) && screen.cursor_x != 1) write_all(STDOUT_FILENO, "\r\n", 2);
    write_all(STDOUT_FILENO, message, static_cast<std::size_t>(length));
    stopping = false;
    console_exit(error_number);
}

void request_break() { break_pending = 1; }

bool break_requested() { return break_pending != 0; }

void take_pending_break() {
    if (!break_pending || breaking) return;
    breaking = true;
    break_pending = 0;
    console_drop_pending_keys();
    write_text("^C\r\n");
    breaking = false;
    end_program(255);
}
