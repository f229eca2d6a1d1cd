#include "screen_model.h"

#include <cstring>

#include "runtime.h"

ScreenModel screen;

namespace {

void fill_row(int y, unsigned char attribute) {
    for (int x = 1; x <= screen_columns; ++x) {
        screen.page.bytes[cell_offset(x, y)] = ' ';
        screen.page.bytes[cell_offset(x, y) + 1] = attribute;
    }
}

// One row down; from the bottom row the screen scrolls up instead.
void line_down() {
    if (screen.cursor_y < screen_rows) {
        ++screen.cursor_y;
        return;
    }
    constexpr int row_bytes = screen_columns * 2;
    std::memmove(screen.page.bytes, screen.page.bytes + row_bytes, row_bytes * (screen_rows - 1));
    fill_row(screen_rows, screen.attribute);
}

}  // namespace

void clear_screen() {
    for (int y = 1; y <= screen_rows; ++y) fill_row(y, screen.attribute);
    screen.cursor_x = 1;
    screen.cursor_y = 1;
}

void move_cursor(int x, int y) {
    if (x < 1 || x > screen_columns || y < 1 || y > screen_rows) return;
    screen.cursor_x = x;
    screen.cursor_y = y;
}

void set_attribute(unsigned char attribute) { screen.attribute = attribute; }

void write_char(unsigned char code) {
    take_pending_break();
    switch (code) {
        case 7:
            ++screen.beeps;
            return;
        case 8:
            if (screen.cursor_x > 1) --screen.cursor_x;
            return;
        case 13:
            screen.cursor_x = 1;
            return;
        case 10:
            line_down();
            return;
        default:
            break;
    }
    const int at = cell_offset(screen.cursor_x, screen.cursor_y);
    screen.page.bytes[at] = code;
    screen.page.bytes[at + 1] = screen.attribute;
    if (screen.cursor_x < screen_columns) {
        ++screen.cursor_x;
    } else {
        screen.cursor_x = 1;
        line_down();
    }
}

void write_text(std::string_view text) {
    take_pending_break();
    for (char c : text) write_char(static_cast<unsigned char>(c));
}

void write_text(const ByteString& text) { write_text(text.view()); }

void show_image(const ScreenImage& image) { screen.page = image; }
