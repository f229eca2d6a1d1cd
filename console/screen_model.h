#pragma once
#include <string_view>

#include "byte_string.h"
#include "console_types.h"

// The console's screen as the program sees it: the truth that the terminal
// only mirrors. All console semantics (wrap, scroll, backspace) live here.
struct ScreenModel {
    ScreenImage page{};            // 2000 cells in the ScreenImage layout
    int cursor_x = 1;              // 1..80
    int cursor_y = 1;              // 1..25
    unsigned char attribute = 0x07;  // current attribute for drawn, cleared and scrolled-in cells
    unsigned beeps = 0;            // bells rung so far; the terminal sounds the new ones
};

extern ScreenModel screen;

inline unsigned char cell_char(const ScreenModel& s, int x, int y) { return s.page.bytes[cell_offset(x, y)]; }
inline unsigned char cell_attribute(const ScreenModel& s, int x, int y) { return s.page.bytes[cell_offset(x, y) + 1]; }

// Console output operations. Each one takes a pending break request first.
void clear_screen();
void move_cursor(int x, int y);  // off the screen: no change
void set_attribute(unsigned char attribute);
void write_char(unsigned char code);
void write_text(const ByteString& text);
void write_text(std::string_view text);
void show_image(const ScreenImage& image);  // all cells at once; cursor and attribute stay
