// The screen model's operations: writing characters with wrap and scroll,
// backspace, the bell, clearing and whole images. Plain operations on a
// ScreenModel, without I/O, so that the console's behaviour is one thing that
// every backend only mirrors.
#include "screen_model.h"

#include <cstring>

#include "pc_colours.h"

ScreenModel screen;

namespace {

void fill_row(ScreenModel& model, int y) {
    for (int x = 1; x <= screen_columns; ++x) {
        model.page.bytes[cell_offset(x, y)] = ' ';
        model.page.bytes[cell_offset(x, y) + 1] = model.attribute;
    }
}

// One row down; from the bottom row the page scrolls up instead.
void line_down(ScreenModel& model) {
    if (model.cursor_y < screen_rows) {
        ++model.cursor_y;
        return;
    }
    // The ranges overlap, hence memmove. Rows 2 to 25 become 1 to 24, and the cursor stays on row
    // 25.
    std::memmove(model.page.bytes, model.page.bytes + screen_row_bytes, screen_row_bytes * (screen_rows - 1));
    fill_row(model, screen_rows);
}

}  // namespace

void model_clear(ScreenModel& model) {
    for (int y = 1; y <= screen_rows; ++y) fill_row(model, y);
    model.cursor_x = 1;
    model.cursor_y = 1;
}

void model_move_cursor(ScreenModel& model, int x, int y) {
    if (x < 1 || x > screen_columns || y < 1 || y > screen_rows) return;
    model.cursor_x = x;
    model.cursor_y = y;
}

void model_write_char(ScreenModel& model, unsigned char code) {
    switch (code) {
        case 7: ++model.beeps; return;
        case 8:
            if (model.cursor_x > 1) --model.cursor_x;
            return;
        case 13: model.cursor_x = 1; return;
        case 10: line_down(model); return;
        default: break;
    }
    const int at = cell_offset(model.cursor_x, model.cursor_y);
    model.page.bytes[at] = code;
    model.page.bytes[at + 1] = model.attribute;
    if (model.cursor_x < screen_columns) {
        ++model.cursor_x;
    } else {
        // The wrap happens at once, not at the next glyph: one drawn at (80, 25) scrolls
        // immediately.
        model.cursor_x = 1;
        line_down(model);
    }
}

void model_write_text(ScreenModel& model, std::string_view text) {
    for (char c : text) model_write_char(model, static_cast<unsigned char>(c));
}

bool model_has_blinking_cells(const ScreenModel& model) {
    // Attributes sit at the odd offsets, after their characters.
    for (int i = 1; i < screen_cells * 2; i += 2)
        if (blinks(model.page.bytes[i])) return true;
    return false;
}

void model_show_image(ScreenModel& model, const ScreenImage& image) { model.page = image; }
