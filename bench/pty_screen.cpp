#include "pty_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cp437.h"
#include "pc_colours.h"

namespace {

void write_all(int fd, const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
}

void reply_to_program(const char* bytes, std::size_t length, void* user) {
    write_all(static_cast<PtyScreen*>(user)->master, bytes, length);
}

int on_property(VTermProp property, VTermValue* value, void* user) {
    if (property == VTERM_PROP_CURSORVISIBLE) static_cast<PtyScreen*>(user)->cursor_visible = value->boolean;
    return 1;
}

VTermScreenCallbacks screen_callbacks() {
    VTermScreenCallbacks callbacks{};
    callbacks.settermprop = on_property;
    return callbacks;
}

// The PC colour a terminal colour shows; defaults count as light grey on black.
int pc_colour(const PtyScreen& pty, VTermColor colour, bool foreground) {
    if (foreground && VTERM_COLOR_IS_DEFAULT_FG(&colour)) return 7;
    if (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&colour)) return 0;
    if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < 16) return pc_from_ansi(colour.indexed.idx);
    vterm_screen_convert_color_to_rgb(pty.vts, &colour);
    int best = 0;
    long best_distance = -1;
    for (int c = 0; c < 16; ++c) {
        const long dr = colour.rgb.red - vga_red(c), dg = colour.rgb.green - vga_green(c), db = colour.rgb.blue - vga_blue(c);
        const long distance = dr * dr + dg * dg + db * db;
        if (best_distance < 0 || distance < best_distance) best = c, best_distance = distance;
    }
    return best;
}

struct Shown {
    char32_t glyph;
    int fg, bg;
};

Shown shown_at(const PtyScreen& pty, int x, int y) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(pty.vts, VTermPos{y - 1, x - 1}, &cell);
    Shown shown{cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]), pc_colour(pty, cell.fg, true),
                pc_colour(pty, cell.bg, false)};
    if (cell.attrs.bold && shown.fg < 8) shown.fg += 8;
    if (cell.attrs.reverse) std::swap(shown.fg, shown.bg);
    return shown;
}

bool is_blank(char32_t c) { return c == U' ' || c == 0x00A0; }

bool cell_matches(const PtyScreen& pty, const Frame& frame, int x, int y) {
    const unsigned char code = frame.image.bytes[cell_offset(x, y)];
    const unsigned char attribute = frame.image.bytes[cell_offset(x, y) + 1];
    const int fg = attribute & 0x0F, bg = (attribute >> 4) & 0x07;
    const char32_t glyph = cp437_to_unicode(code);
    const Shown shown = shown_at(pty, x, y);
    if (shown.bg != bg) return false;
    if (is_blank(glyph) || fg == bg) return is_blank(shown.glyph) || shown.fg == shown.bg;
    if (shown.glyph == glyph && shown.fg == fg) return true;
    return (attribute & 0x80) != 0 && is_blank(shown.glyph);  // a blinking cell in its dark phase
}

void feed(PtyScreen& pty, const char* bytes, std::size_t length) {
    vterm_input_write(pty.vt, bytes, length);
    vterm_screen_flush_damage(pty.vts);
}

}  // namespace

std::int64_t monotonic_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::int64_t pty_start(PtyScreen& pty, const std::vector<std::string>& argv, const std::string& directory) {
    pty = PtyScreen{};
    pty.vt = vterm_new(screen_rows, screen_columns);
    vterm_set_utf8(pty.vt, 1);
    pty.vts = vterm_obtain_screen(pty.vt);
    static const VTermScreenCallbacks callbacks = screen_callbacks();
    vterm_screen_set_callbacks(pty.vts, &callbacks, &pty);
    vterm_screen_reset(pty.vts, 1);
    vterm_output_set_callback(pty.vt, reply_to_program, &pty);

    winsize size{};
    size.ws_row = screen_rows;
    size.ws_col = screen_columns;
    const std::int64_t started = monotonic_ns();
    pty.pid = ::forkpty(&pty.master, nullptr, nullptr, &size);
    if (pty.pid < 0) {
        std::perror("forkpty");
        std::exit(1);
    }
    if (pty.pid == 0) {
        if (::chdir(directory.c_str()) != 0) ::_exit(126);
        ::setenv("TERM", "xterm-256color", 1);
        ::setenv("LANG", "C.UTF-8", 1);
        ::unsetenv("LC_ALL");
        ::unsetenv("COLORTERM");
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::fcntl(pty.master, F_SETFL, ::fcntl(pty.master, F_GETFL) | O_NONBLOCK);
    return started;
}

std::int64_t pty_send(PtyScreen& pty, const std::string& bytes) {
    const std::int64_t now = monotonic_ns();
    // The emulator types the keys, so that they come in the keypad mode the
    // program has chosen (cursor keys as CSI or SS3), as from a real xterm.
    if (bytes == "\x1b[A") vterm_keyboard_key(pty.vt, VTERM_KEY_UP, VTERM_MOD_NONE);
    else if (bytes == "\x1b[B") vterm_keyboard_key(pty.vt, VTERM_KEY_DOWN, VTERM_MOD_NONE);
    else if (bytes == "\x1b[21~") vterm_keyboard_key(pty.vt, static_cast<VTermKey>(VTERM_KEY_FUNCTION(10)), VTERM_MOD_NONE);
    else if (bytes == "\r") vterm_keyboard_key(pty.vt, VTERM_KEY_ENTER, VTERM_MOD_NONE);
    else if (bytes == "\x7f") vterm_keyboard_key(pty.vt, VTERM_KEY_BACKSPACE, VTERM_MOD_NONE);
    else
        for (unsigned char c : bytes) vterm_keyboard_unichar(pty.vt, c, VTERM_MOD_NONE);
    return now;
}

std::int64_t pty_pump(PtyScreen& pty, int timeout_ms) {
    if (pty.hung_up) return -1;
    pollfd fd{pty.master, POLLIN, 0};
    const int ready = ::poll(&fd, 1, timeout_ms);
    if (ready <= 0) return -1;
    char buffer[65536];
    const ssize_t n = ::read(pty.master, buffer, sizeof buffer);
    const std::int64_t now = monotonic_ns();
    if (n <= 0) {
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return -1;
        pty.hung_up = true;  // EIO: every copy of the terminal's other side is closed
        return -1;
    }
    pty.bytes_read += n;
    feed(pty, buffer, static_cast<std::size_t>(n));
    return now;
}

bool pty_shows(const PtyScreen& pty, const Frame& frame) {
    if (!pty.cursor_visible) return false;
    VTermPos cursor{};
    vterm_state_get_cursorpos(vterm_obtain_state(pty.vt), &cursor);
    if (cursor.row + 1 != frame.cursor_y || cursor.col + 1 != frame.cursor_x) return false;
    for (int y = 1; y <= screen_rows; ++y)
        for (int x = 1; x <= screen_columns; ++x)
            if (!cell_matches(pty, frame, x, y)) return false;
    return true;
}

char32_t pty_glyph(const PtyScreen& pty, int x, int y) { return shown_at(pty, x, y).glyph; }

std::string pty_first_difference(const PtyScreen& pty, const Frame& frame) {
    char text[160];
    VTermPos cursor{};
    vterm_state_get_cursorpos(vterm_obtain_state(pty.vt), &cursor);
    for (int y = 1; y <= screen_rows; ++y)
        for (int x = 1; x <= screen_columns; ++x)
            if (!cell_matches(pty, frame, x, y)) {
                const Shown shown = shown_at(pty, x, y);
                const unsigned char attribute = frame.image.bytes[cell_offset(x, y) + 1];
                std::snprintf(text, sizeof text, "cell %d,%d shows U+%04X %d on %d, expected U+%04X attribute 0x%02X", x,
                              y, static_cast<unsigned>(shown.glyph), shown.fg, shown.bg,
                              static_cast<unsigned>(cp437_to_unicode(frame.image.bytes[cell_offset(x, y)])), attribute);
                return text;
            }
    std::snprintf(text, sizeof text, "cursor at %d,%d%s, expected %d,%d", cursor.col + 1, cursor.row + 1,
                  pty.cursor_visible ? "" : " (hidden)", frame.cursor_x, frame.cursor_y);
    return text;
}

void pty_finish(PtyScreen& pty, int timeout_ms) {
    const std::int64_t deadline = monotonic_ns() + static_cast<std::int64_t>(timeout_ms) * 1000000;
    int status = 0;
    for (;;) {
        const pid_t done = ::wait4(pty.pid, &status, WNOHANG, &pty.usage);
        if (done == pty.pid) break;
        if (monotonic_ns() > deadline) {
            ::kill(pty.pid, SIGKILL);
            ::wait4(pty.pid, &status, 0, &pty.usage);
            break;
        }
        if (pty_pump(pty, 10) < 0 && pty.hung_up) ::usleep(1000);
    }
    while (pty_pump(pty, 0) >= 0) {
    }
    pty.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ::close(pty.master);
    vterm_free(pty.vt);
    pty.vt = nullptr;
    pty.vts = nullptr;
}
