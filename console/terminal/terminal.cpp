// A first, plain terminal: full redraw per frame, the common keys.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console_backend.h"
#include "cp437.h"
#include "runtime.h"
#include "screen_model.h"
#include "text_file.h"

namespace {

termios saved_modes;
bool started = false;
int wake_pipe[2] = {-1, -1};
unsigned beeps_sounded = 0;

unsigned char pending[256];
int pending_count = 0;

char frame[64 * 1024];
int frame_length = 0;

void put(const char* text, int length) {
    if (frame_length + length <= static_cast<int>(sizeof frame)) {
        std::memcpy(frame + frame_length, text, static_cast<std::size_t>(length));
        frame_length += length;
    }
}
void put(const char* text) { put(text, static_cast<int>(std::strlen(text))); }

void flush_frame() {
    int done = 0;
    while (done < frame_length) {
        const ssize_t n = ::write(STDOUT_FILENO, frame + done, static_cast<std::size_t>(frame_length - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            frame_length = 0;
            error_stop(dos_error_number(errno), site_console_output, errno);
        }
        done += static_cast<int>(n);
    }
    frame_length = 0;
}

// PC colour numbers run blue-green-red; ANSI ones red-green-blue.
int ansi_colour(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

void put_attribute(unsigned char attribute) {
    const int fg = attribute & 0x0F;
    const int bg = (attribute >> 4) & 0x07;
    char sgr[32];
    const int n = std::snprintf(sgr, sizeof sgr, "\x1b[0;%d;%d%sm", (fg & 8 ? 90 : 30) + ansi_colour(fg & 7),
                                40 + ansi_colour(bg), attribute & 0x80 ? ";5" : "");
    put(sgr, n);
}

void on_interrupt(int) {
    request_break();
    const char byte = 0;
    [[maybe_unused]] ssize_t n = ::write(wake_pipe[1], &byte, 1);
}

void on_termination(int signal_number) {
    console_restore();
    discard_unfinished_file();
    ::_exit(128 + signal_number);
}

void start_failed(const char* sentence) {
    std::fprintf(stderr, "kyxapp: %s\n", sentence);
    error_stop(error_invalid_handle, site_console_start, ENOTTY);
}

// Decodes one key from the front of the pending bytes. Returns the number of
// bytes used, 0 when more are needed.
int decode(KeyEvent& key, bool final) {
    const unsigned char first = pending[0];
    if (first == 0x1B) {
        if (pending_count == 1) {
            if (!final) return 0;
            key = plain_key(27);
            return 1;
        }
        if (pending[1] == '[' || pending[1] == 'O') {
            int end = 2;
            while (end < pending_count && (pending[end] < 0x40 || pending[end] > 0x7E)) ++end;
            if (end == pending_count) return final ? pending_count : 0;
            const unsigned char last = pending[end];
            int number = 0;
            for (int i = 2; i < end && pending[i] >= '0' && pending[i] <= '9'; ++i) number = number * 10 + (pending[i] - '0');
            key = {};
            switch (last) {
                case 'A': key = extended_key(scan_up); break;
                case 'B': key = extended_key(scan_down); break;
                case 'C': key = extended_key(scan_right); break;
                case 'D': key = extended_key(scan_left); break;
                case 'H': key = extended_key(scan_home); break;
                case 'F': key = extended_key(scan_end); break;
                case 'P': key = extended_key(scan_f1); break;
                case 'Q': key = extended_key(scan_f2); break;
                case 'R': key = extended_key(scan_f3); break;
                case 'S': key = extended_key(scan_f4); break;
                case '~':
                    switch (number) {
                        case 15: key = extended_key(scan_f5); break;
                        case 17: key = extended_key(scan_f6); break;
                        case 18: key = extended_key(scan_f7); break;
                        case 19: key = extended_key(scan_f8); break;
                        case 20: key = extended_key(scan_f9); break;
                        case 21: key = extended_key(scan_f10); break;
                        default: break;
                    }
                    break;
                default: break;
            }
            return end + 1;
        }
        key = plain_key(27);
        return 1;
    }
    if (first == 0x7F) {
        key = plain_key(8);
        return 1;
    }
    if (first < 0x80) {
        key = plain_key(first);
        return 1;
    }
    // UTF-8: take the whole character, then its code page 437 byte if any.
    const int length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    if (pending_count < length) return final ? pending_count : 0;
    char32_t c = length == 1 ? first : first & (0x7F >> length);
    for (int i = 1; i < length; ++i) c = (c << 6) | (pending[i] & 0x3F);
    const int code = unicode_to_cp437(c);
    key = code > 0 ? plain_key(static_cast<std::uint8_t>(code)) : KeyEvent{};
    return length;
}

}  // namespace

void console_start() {
    if (!::isatty(STDIN_FILENO)) start_failed("standard input is not a terminal; run kyxapp in a terminal window.");
    if (!::isatty(STDOUT_FILENO)) start_failed("standard output is not a terminal; run kyxapp in a terminal window.");
    if (::tcgetattr(STDIN_FILENO, &saved_modes) != 0) error_stop(dos_error_number(errno), site_console_start, errno);
    if (::pipe(wake_pipe) != 0) error_stop(dos_error_number(errno), site_console_start, errno);
    termios raw = saved_modes;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    raw.c_lflag |= ISIG;  // Ctrl-C arrives as SIGINT: the break request, at once
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0) error_stop(dos_error_number(errno), site_console_start, errno);
    started = true;
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    ::sigaction(SIGINT, &action, nullptr);
    action.sa_handler = on_termination;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    ::sigaction(SIGQUIT, &action, nullptr);
    put("\x1b[?7l\x1b[H\x1b[2J");
    flush_frame();
}

void console_present() {
    if (!started) return;
    int last_attribute = -1;
    put("\x1b[?25l");
    for (int y = 1; y <= screen_rows; ++y) {
        char move[16];
        put(move, std::snprintf(move, sizeof move, "\x1b[%d;1H", y));
        for (int x = 1; x <= screen_columns; ++x) {
            const unsigned char attribute = cell_attribute(screen, x, y);
            if (attribute != last_attribute) {
                put_attribute(attribute);
                last_attribute = attribute;
            }
            char glyph[4];
            put(glyph, encode_utf8(cp437_to_unicode(cell_char(screen, x, y)), glyph));
        }
    }
    for (; beeps_sounded < screen.beeps; ++beeps_sounded) put("\a");
    char move[24];
    put(move, std::snprintf(move, sizeof move, "\x1b[0m\x1b[%d;%dH\x1b[?25h", screen.cursor_y, screen.cursor_x));
    flush_frame();
}

bool console_wait_key(KeyEvent& key) {
    console_present();
    for (;;) {
        if (break_requested()) return false;
        if (pending_count > 0) {
            const int used = decode(key, false);
            if (used > 0) {
                std::memmove(pending, pending + used, static_cast<std::size_t>(pending_count - used));
                pending_count -= used;
                if (key.kind != KeyKind::None) return true;
                continue;
            }
        }
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, pending_count > 0 ? 50 : -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            error_stop(dos_error_number(errno), site_console_input, errno);
        }
        if (fds[1].revents & POLLIN) {
            char drain[16];
            [[maybe_unused]] ssize_t n = ::read(wake_pipe[0], drain, sizeof drain);
            continue;
        }
        if (ready == 0) {  // a lone Esc, or a sequence cut short: take it as it stands
            const int used = decode(key, true);
            std::memmove(pending, pending + used, static_cast<std::size_t>(pending_count - used));
            pending_count -= used;
            if (key.kind != KeyKind::None) return true;
            continue;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::read(STDIN_FILENO, pending + pending_count, sizeof pending - static_cast<std::size_t>(pending_count));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) error_stop(dos_error_number(n < 0 ? errno : EIO), site_console_input, n < 0 ? errno : EIO);
            pending_count += static_cast<int>(n);
        }
    }
}

void console_drop_pending_keys() {
    pending_count = 0;
    if (started) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

void console_restore() {
    if (!started) return;
    started = false;
    char tail[48];
    const int n = std::snprintf(tail, sizeof tail, "\x1b[0m\x1b[?7h\x1b[?25h\x1b[%d;%dH", screen.cursor_y, screen.cursor_x);
    [[maybe_unused]] ssize_t w = ::write(STDOUT_FILENO, tail, static_cast<std::size_t>(n));
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_modes);
}

void console_exit(int status) { ::_exit(status); }
