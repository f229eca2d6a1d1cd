// The VGA text screen as pixels: each cell's glyph from the font table in
// its colours, the ninth column, the blink and the cursor, and the spans of
// the canvas that changed. Pure code, so that it is tested on Linux as well;
// web_console.cpp hands its pixels to the page.
#include "vga_canvas.h"

#include "cp437.h"
#include "pc_colours.h"
#include "presentation.h"
#include "screen_model.h"

namespace {

constexpr unsigned char fill_glyph = 0xF0;  // ≡, the form's empty input cells
// A titled box: its left side, its top left corner and the marks around its
// title (│, ╒, ╡ and ╞).
constexpr unsigned char box_side = 0xB3, box_corner = 0xD5, title_open = 0xB5, title_close = 0xC6;

// Red goes in the lowest byte and opaque alpha in the highest, which a little-endian machine
// stores as R, G, B, A: colour 6 gives 0xFF0055AA.
constexpr std::uint32_t rgba(int pc_colour) {
    return static_cast<std::uint32_t>(vga_red(pc_colour)) | static_cast<std::uint32_t>(vga_green(pc_colour)) << 8 |
           static_cast<std::uint32_t>(vga_blue(pc_colour)) << 16 | 0xFF000000u;
}

constexpr std::uint32_t look_glyph_shown = 1u << 16;
constexpr std::uint32_t look_cursor = 1u << 17;

// Must hold everything draw_cell depends on besides the font, as equal looks are not painted
// again. A steady 'x' (0x78) in attribute 0x07 gives 0x10778.
std::uint32_t cell_look(unsigned char code, unsigned char attribute, bool glyph_shown, bool cursor) {
    return code | static_cast<std::uint32_t>(attribute) << 8 | (glyph_shown ? look_glyph_shown : 0) |
           (cursor ? look_cursor : 0);
}

void draw_cell(VgaCanvas& canvas, int column, int row, std::uint32_t look, const VgaFont& font) {
    const unsigned char code = look & 0xFF;
    const unsigned char attribute = (look >> 8) & 0xFF;
    const std::uint32_t foreground = rgba(foreground_of(attribute));
    const std::uint32_t background = rgba(background_of(attribute));
    const bool line_drawing = code >= 0xC0 && code <= 0xDF;
    std::uint32_t* line = canvas.pixels + row * cell_height * canvas_width + column * cell_width;
    for (int y = 0; y < cell_height; ++y, line += canvas_width) {
        unsigned bits = (look & look_glyph_shown) ? font.rows[code][y] : 0;
        // For 0xC5, 11000101 becomes 110001011, so horizontal lines meet the next cell; 0xB3 is
        // outside the range and gets a 0: 101100110.
        bits = bits << 1 | (line_drawing ? bits & 1 : 0);  // nine columns, leftmost in bit 8
        // Replaces the glyph's bits, so the underline is solid foreground even where the glyph is
        // hidden.
        if ((look & look_cursor) && y >= cursor_first_scan_line) bits = 0x1FF;
        for (int x = 0; x < cell_width; ++x) line[x] = (bits >> (cell_width - 1 - x)) & 1 ? foreground : background;
    }
}

// Code page 437's shades, box drawing and block characters, 0xB0-0xDF:
// lines and frames, no words.
bool drawing_character(unsigned char code) { return code >= 0xB0 && code <= 0xDF; }

// What a cell shows as text: its character, or a blank where its colours
// hide it or where it draws rather than writes.
char32_t shown_character(const ScreenModel& model, int x, int y) {
    const unsigned char attribute = cell_attribute(model, x, y);
    const unsigned char code = cell_char(model, x, y);
    if (foreground_of(attribute) == background_of(attribute) || drawing_character(code)) return U' ';
    return cp437_to_unicode(code);
}

struct TextOut {
    char* out;
    int capacity;
    int length = 0;
    void add(char32_t c) {
        char utf8[4];
        const int n = encode_utf8(c, utf8);
        // Keeps one byte for the NUL and drops a character whole rather than cutting its UTF-8
        // sequence: at length 2 of capacity 4, one byte still fits, two do not.
        if (length + n >= capacity) return;
        for (int i = 0; i < n; ++i) out[length++] = utf8[i];
    }
    void add(const char* text) {
        while (*text) add(static_cast<char32_t>(static_cast<unsigned char>(*text++)));
    }
    int end() {
        if (capacity > 0) out[length] = '\0';
        return length;
    }
};

bool blinking_bracket(const ScreenModel& model, int x, int y, unsigned char bracket) {
    return cell_char(model, x, y) == bracket && (cell_attribute(model, x, y) & 0x80);
}

// A field's bracket: the form draws every field's brackets in yellow, idle
// or current (blinking); other brackets on its screen are in other colours.
constexpr int field_bracket_colour = 14;
bool field_bracket(const ScreenModel& model, int x, int y, unsigned char bracket) {
    return cell_char(model, x, y) == bracket && foreground_of(cell_attribute(model, x, y)) == field_bracket_colour;
}
// The column of the field's closing bracket, on the row after an opening
// one at x; 0 where the row has none.
int closing_bracket(const ScreenModel& model, int x, int y) {
    for (int close = x + 1; close <= screen_columns; ++close) {
        if (field_bracket(model, close, y, ']')) return close;
        if (field_bracket(model, close, y, '[')) return 0;
    }
    return 0;
}
// The last column of a field's value between its brackets, without the
// fill and blanks after it; open when the field is empty.
int field_value_end(const ScreenModel& model, int open, int close, int y) {
    int end = close - 1;
    while (end > open && (cell_char(model, end, y) == fill_glyph || cell_char(model, end, y) == ' ')) --end;
    return end;
}
// What the text says of a field with nothing in it.
constexpr const char* empty_value = "empty";

// A character that may stand in a label: printable ASCII.
bool label_character(unsigned char code) { return code > 0x20 && code < 0x7F && code != ']' && code != '['; }

}  // namespace

int draw_canvas(VgaCanvas& canvas, const ScreenModel& model, const VgaFont& font, bool text_on, bool cursor_on,
                CanvasSpan (&spans)[screen_rows]) {
    int count = 0;
    for (int row = 0; row < screen_rows; ++row) {
        int first = -1, last = -1;
        for (int column = 0; column < screen_columns; ++column) {
            const int i = row * screen_columns + column;
            const unsigned char code = model.page.bytes[i * 2];
            const unsigned char attribute = model.page.bytes[i * 2 + 1];
            const bool cursor = cursor_on && model.cursor_x == column + 1 && model.cursor_y == row + 1;
            const std::uint32_t look = cell_look(code, attribute, cell_shows_glyph(attribute, text_on), cursor);
            // Until known is set, shown holds nothing to compare with, so every cell is painted.
            if (canvas.known && canvas.shown[i] == look) continue;
            draw_cell(canvas, column, row, look, font);
            canvas.shown[i] = look;
            if (first < 0) first = column;
            last = column;
        }
        // A span also covers unchanged cells between its ends: changes in columns 10 and 30 of row
        // 7 give {6, 9, 29}.
        if (first >= 0) spans[count++] = {row, first, last};
    }
    canvas.known = true;
    return count;
}

std::uint32_t cursor_colour(const ScreenModel& model) {
    return rgba(foreground_of(cell_attribute(model, model.cursor_x, model.cursor_y)));
}

bool any_cell_blinks(const ScreenModel& model) {
    for (int i = 0; i < screen_cells; ++i)
        if (blinks(model.page.bytes[i * 2 + 1])) return true;
    return false;
}

int screen_text(const ScreenModel& model, char* out, int capacity) {
    TextOut text{out, capacity};
    for (int y = 1; y <= screen_rows; ++y) {
        // A row's words, each field as ": " and its value; its trailing blanks go.
        char32_t row[screen_columns * 4];
        int length = 0;
        for (int x = 1; x <= screen_columns; ++x) {
            const int close = field_bracket(model, x, y, '[') ? closing_bracket(model, x, y) : 0;
            if (close == 0) {
                row[length++] = shown_character(model, x, y);
                continue;
            }
            while (length > 0 && row[length - 1] == U' ') --length;
            for (const char* c = ": "; *c; ++c) row[length++] = static_cast<char32_t>(*c);
            const int value_end = field_value_end(model, x, close, y);
            if (value_end == x)
                for (const char* c = empty_value; *c; ++c) row[length++] = static_cast<char32_t>(*c);
            for (int v = x + 1; v <= value_end; ++v) row[length++] = shown_character(model, v, y);
            x = close;
        }
        while (length > 0 && row[length - 1] == U' ') --length;
        for (int i = 0; i < length; ++i) text.add(row[i]);
        if (y < screen_rows) text.add(U'\n');
    }
    return text.end();
}

namespace {

// The blinking brackets around the cursor on its row: the current field.
bool cursor_field(const ScreenModel& model, int& open, int& close) {
    const int y = model.cursor_y;
    open = model.cursor_x - 1;
    close = model.cursor_x;
    while (open >= 1 && !blinking_bracket(model, open, y, '[')) --open;
    while (close <= screen_columns && !blinking_bracket(model, close, y, ']')) ++close;
    return open >= 1 && close <= screen_columns;
}

// "title, label" of the field whose opening bracket is at open on row y.
void add_field_name(TextOut& text, const ScreenModel& model, int open, int y) {
    // The label: the words left of the bracket, up to a double blank or
    // anything that is no text.
    int start = open - 1;
    while (start >= 1 && cell_char(model, start, y) == ' ') --start;
    const int label_end = start;
    while (start >= 1) {
        const unsigned char c = cell_char(model, start, y);
        if (label_character(c) || (c == ' ' && start > 1 && label_character(cell_char(model, start - 1, y))))
            --start;
        else
            break;
    }
    // The title of the box the field stands in, where it has one: up the
    // box's left side to its corner, then the title between its marks.
    int side = start;
    while (side >= 1 && cell_char(model, side, y) != box_side) --side;
    if (side >= 1 && side < screen_columns) {
        int top = y - 1;
        while (top >= 1 && cell_char(model, side, top) == box_side) --top;
        if (top >= 1 && cell_char(model, side, top) == box_corner && cell_char(model, side + 1, top) == title_open) {
            int first = side + 2, last = first;
            while (last <= screen_columns && cell_char(model, last, top) != title_close) ++last;
            while (first < last && cell_char(model, first, top) == ' ') ++first;
            while (last > first && cell_char(model, last - 1, top) == ' ') --last;
            if (last <= screen_columns && last > first) {
                for (int x = first; x < last; ++x) text.add(cp437_to_unicode(cell_char(model, x, top)));
                text.add(", ");
            }
        }
    }
    for (int x = start + 1; x <= label_end; ++x) text.add(static_cast<char32_t>(cell_char(model, x, y)));
}

}  // namespace

int field_text(const ScreenModel& model, char* out, int capacity) {
    TextOut text{out, capacity};
    int open, close;
    if (!cursor_field(model, open, close)) return text.end();
    const int y = model.cursor_y;
    add_field_name(text, model, open, y);
    text.add(": ");
    const int value_end = field_value_end(model, open, close, y);
    if (value_end == open) text.add(empty_value);
    for (int x = open + 1; x <= value_end; ++x) text.add(cp437_to_unicode(cell_char(model, x, y)));
    return text.end();
}

int field_name(const ScreenModel& model, char* out, int capacity) {
    TextOut text{out, capacity};
    int open, close;
    if (cursor_field(model, open, close)) add_field_name(text, model, open, model.cursor_y);
    return text.end();
}

int field_cells(const ScreenModel& model) {
    int open, close;
    return cursor_field(model, open, close) ? close - open - 1 : 0;
}
