// The ends of the program: the normal end, the error stop with its "Runtime
// error" line, and the taking of a break or end request. Its own file,
// because every layer may end the run, and each end must give the terminal
// back and remove the unfinished file.
#include "runtime.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>

#include "console_backend.h"
#include "screen_model.h"
#include "unfinished_file.h"

namespace {

void write_all(int fd, const char* text, std::size_t length) {
    while (length > 0) {
        // (Windows counts the length in an unsigned int; the message is short.)
        const ssize_t n = ::write(fd, text, static_cast<unsigned>(length));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nowhere left to say it
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

// An end asked for from another thread: the window that would show a last
// frame is going, so only the console is given back and the file removed.
[[noreturn]] void end_on_request(int status) {
    console_restore(screen, CursorAtEnd::BelowPage);
    discard_unfinished_file();
    console_exit(status);
}

}  // namespace

void stop_on_failure(const ConsoleFailure& failure) {
    if (failure) error_stop(failure.error_number, failure.site, failure.os_error);
}

// The "^C" goes straight to the model: it must not take the break again.
void take_break_or_end_request() {
    if (const int status = take_end_request()) end_on_request(status);
    if (!break_requested()) return;
    clear_break_request();
    console_drop_pending_keys();
    model_write_text(screen, "^C\r\n");
    end_program(255);
}

void end_program(int status) {
    stop_on_failure(console_present(screen));
    // A completed run leaves the cursor where its closing screen put it; a
    // break leaves the page, "^C" and all, for a line below it.
    console_restore(screen, status == 0 ? CursorAtEnd::Model : CursorAtEnd::BelowPage);
    discard_unfinished_file();
    console_exit(status);
}

void error_stop(int error_number, ErrorSite site, int os_error) {
    // Set from the first draw on, so that an error stop reached from within
    // this one (the draw failing) draws nothing more. Cleared again before
    // console_exit, which under the unit tests' scripted console throws
    // instead of ending the process: the next error stop of that process
    // must draw its last frame as a first one does.
    static bool stopping = false;
    discard_unfinished_file();
    // A file failure leaves the screen as the program last drew it; a failed
    // console is not asked to draw again.
    if (!stopping && is_file_site(site)) {
        stopping = true;
        stop_on_failure(console_present(screen));
    }
    stopping = true;
    // The message comes on the line of its own that the restore leaves.
    console_restore(screen, CursorAtEnd::BelowPage);
    char message[64];
    const int length = std::snprintf(message, sizeof message, "Runtime error %03d at %04X:%04X.\r\n", error_number,
                                     site & 0xFFFFu, static_cast<unsigned>(os_error) & 0xFFFFu);
    write_all(STDOUT_FILENO, message, static_cast<std::size_t>(length));
    stopping = false;
    console_exit(error_number);
}
