#include "pty_screen.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "cp437.h"

namespace {

struct Shown {
    char32_t glyph;
    int fg, bg;
};

// The PC colours a cell shows: the terminal's defaults count as light grey on
// black, bold brightens a dark foreground, reverse swaps the two. A colour
// that is no PC colour (-2) matches none.
Shown shown_at(const PtyTerminal& pty, int x, int y) {
    const TermCell cell = pty.cell(x, y);
    Shown shown{cell.glyph, cell.fg == -1 ? 7 : cell.fg, cell.bg == -1 ? 0 : cell.bg};
    if (cell.bold && shown.fg >= 0 && shown.fg < 8) shown.fg += 8;
    if (cell.reverse) std::swap(shown.fg, shown.bg);
    return shown;
}

bool is_blank(char32_t c) { return c == U' ' || c == 0x00A0; }

bool cell_matches(const PtyTerminal& pty, const Frame& frame, int x, int y) {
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

}  // namespace

std::int64_t pty_start(PtyTerminal& pty, const std::vector<std::string>& argv, const std::string& directory) {
    PtyChild child;
    child.program = argv[0];
    child.arguments = argv;
    child.environment = terminal_environment({"LANG=C.UTF-8"}, {"LC_ALL"});
    child.directory = directory;
    const std::int64_t started = monotonic_ns();
    const std::string failure = pty.start(child);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::exit(1);
    }
    return started;
}

std::int64_t pty_send(PtyTerminal& pty, const std::string& bytes) {
    const std::int64_t now = monotonic_ns();
    pty.type_keys(bytes);
    return now;
}

std::int64_t pty_pump(PtyTerminal& pty, int timeout_ms) {
    if (pty.hung_up()) return -1;
    return pty.read_once(timeout_ms) > 0 ? pty.last_read_ns() : -1;
}

bool pty_shows(const PtyTerminal& pty, const Frame& frame) {
    if (!pty.cursor_visible()) return false;
    if (pty.cursor_y() != frame.cursor_y || pty.cursor_x() != frame.cursor_x) return false;
    for (int y = 1; y <= screen_rows; ++y)
        for (int x = 1; x <= screen_columns; ++x)
            if (!cell_matches(pty, frame, x, y)) return false;
    return true;
}

char32_t pty_glyph(const PtyTerminal& pty, int x, int y) { return shown_at(pty, x, y).glyph; }

std::string pty_first_difference(const PtyTerminal& pty, const Frame& frame) {
    char text[160];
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
    std::snprintf(text, sizeof text, "cursor at %d,%d%s, expected %d,%d", pty.cursor_x(), pty.cursor_y(),
                  pty.cursor_visible() ? "" : " (hidden)", frame.cursor_x, frame.cursor_y);
    return text;
}

int pty_finish(PtyTerminal& pty, int timeout_ms) {
    if (pty.wait_exit(timeout_ms) < 0) {
        pty.send_signal(SIGKILL);
        pty.wait_exit(timeout_ms);
    }
    return pty.exit_status();
}

long long pty_bytes_read(const PtyTerminal& pty) { return static_cast<long long>(pty.output().size()); }
