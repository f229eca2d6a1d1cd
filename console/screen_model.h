#pragma once
// The screen model: the console's screen as the program sees it, and the
// console's semantics as plain operations on it. Its own header, as the
// console operations change it and every backend is shown it.
#include <string_view>

#include "console_types.h"

// The console's screen as the program sees it: the truth that a backend only
// mirrors. All console semantics (wrap, scroll, backspace, the bell) live
// here as plain operations on a ScreenModel: no break requests, no I/O.
// The most characters a line of the line editor holds (line_editor.h).
constexpr int line_capacity = 126;

struct ScreenModel {
    ScreenImage page{};              // 2000 cells in the ScreenImage layout
    int cursor_x = 1;                // 1..80
    int cursor_y = 1;                // 1..25
    unsigned char attribute = 0x07;  // current attribute for drawn, cleared and scrolled-in cells
    unsigned beeps = 0;              // bells rung so far; the backend sounds the new ones
    // While the line editor waits for a key, the characters its line holds;
    // -1 otherwise. A backend that feeds an input method (the web page's
    // soft keyboard) reads from it what the program has taken.
    int line_length = -1;
};

// The run's one screen: what the console operations act on and hand to the
// backend to show.
extern ScreenModel screen;

inline unsigned char cell_char(const ScreenModel& s, int x, int y) { return s.page.bytes[cell_offset(x, y)]; }
inline unsigned char cell_attribute(const ScreenModel& s, int x, int y) { return s.page.bytes[cell_offset(x, y) + 1]; }

// Whether any cell's attribute has the blink bit: a backend that draws the
// blink itself then has a phase to keep.
bool model_has_blinking_cells(const ScreenModel& model);

// Every cell a space in the current attribute; cursor to column 1, row 1.
void model_clear(ScreenModel& model);
// Off the screen: no change.
void model_move_cursor(ScreenModel& model, int x, int y);
// 7 rings the bell, 8 moves left (not past column 1), 13 to column 1, 10 one
// row down; any other code draws its glyph and moves right, wrapping from
// column 80. A move down from row 25 scrolls the page up one row.
void model_write_char(ScreenModel& model, unsigned char code);
void model_write_text(ScreenModel& model, std::string_view text);
// All cells at once; cursor and attribute stay.
void model_show_image(ScreenModel& model, const ScreenImage& image);
