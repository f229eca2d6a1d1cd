#pragma once
// What every backend shows beside the model's cells, decided once for all of
// them: the blink's phases, and the notice that stands in for the page while
// the window is smaller than 80x25. Pure: the backend passes the time in (a
// monotonic clock in milliseconds) and shows what it is told, in its own way.
#include <cstdint>

#include "console_types.h"
#include "pc_colours.h"

// Half a period of the VGA's character blink, 16 frames at 70 Hz: how long
// blinking cells show their glyph, then a blank.
constexpr int blink_phase_ms = 16 * 1000 / 70;
// Half a period of the VGA's cursor blink, 8 frames at 70 Hz: twice the rate
// of the character blink, so its phases turn with every phase of that too.
constexpr int cursor_blink_phase_ms = 8 * 1000 / 70;
static_assert(blink_phase_ms == 2 * cursor_blink_phase_ms);

// What a backend keeps of the presentation: the window's size, whether the
// notice is on show there, and where the blink's phases count from.
struct Presentation {
    int columns = screen_columns;
    int rows = screen_rows;
    bool too_small = false;       // the window has fewer than 80 columns or 25 rows
    bool notice_on_show = false;  // the notice for the current size is on show
    std::int64_t blink_start_ms = 0;
};

// A fresh presentation for a window of columns x rows, its blink starting
// now with the glyphs on show.
void start_presentation(Presentation& presentation, int columns, int rows, std::int64_t now_ms);

// The window's size now. True when it changed: the backend then knows
// nothing of what the window shows, and a notice is drawn afresh.
bool resize_presentation(Presentation& presentation, int columns, int rows);

// The window's picture is lost (a repaint after a resume, a moved window): a
// notice is drawn again too.
void forget_notice(Presentation& presentation);

enum class ToShow {
    Page,     // the model's page: the window is big enough
    Notice,   // the size notice, drawn whole; from here it counts as on show
    Nothing,  // the notice is on show already
};

// What the window is to show next.
ToShow what_to_show(Presentation& presentation);

// Whether blinking cells show their glyph at this moment (otherwise a blank
// in their colours).
bool blink_visible(const Presentation& presentation, std::int64_t now_ms);

// Whether a cell of this attribute shows its glyph in the blink phase given:
// a blinking cell (bit 7) shows a blank in its colours in the dark phase.
// The blink bit is never a bright background.
constexpr bool cell_shows_glyph(unsigned char attribute, bool blink_visible) {
    return !blinks(attribute) || blink_visible;
}

// How long until the blinking cells turn, for the wait for keys: -1 (no
// time limit) when nothing on show blinks by the backend's doing, that is
// while the notice stands or page_blinks is false.
int ms_to_blink_turn(const Presentation& presentation, std::int64_t now_ms, bool page_blinks);

// The size notice: a sentence that says the window's size and the size it
// needs, word by word, wrapped to the window's width. Words that start below
// the window's last row are left out; a word wider than the window is cut
// at its edge.
struct NoticeWord {
    char text[12];    // ASCII, ends with a 0; empty for the multiplication sign
    bool times_sign;  // the multiplication sign, which each backend writes in its own character set
    int x, y;         // the window's cell (1-based) of its first character
    int shown;        // how many of its characters fit: all but where it is cut
};

constexpr int notice_word_capacity = 18;

struct SizeNotice {
    NoticeWord words[notice_word_capacity];
    int count = 0;
};

// The notice for a window of columns x rows (both at least 1).
SizeNotice lay_out_size_notice(int columns, int rows);
