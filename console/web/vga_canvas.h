#pragma once
// The VGA text screen as pixels: 80 x 25 cells of 9 x 16, the glyphs of an
// 8 x 16 font with the ninth column a copy of the eighth for the line
// drawing characters 0xC0-0xDF and blank otherwise, the sixteen VGA
// colours, blinking cells blank in the blink's dark phase, the cursor an
// underline on scan lines 14 and 15. Pure code: the backend's I/O layer
// (web_console.cpp) hands the pixels to the page's canvas.
#include <cstdint>

#include "console_types.h"

struct ScreenModel;

constexpr int cell_width = 9;
constexpr int cell_height = cell_scan_lines;
constexpr int canvas_width = screen_columns * cell_width;                    // 720
constexpr int canvas_height = screen_rows * cell_height;                     // 400
constexpr int cursor_first_scan_line = cell_scan_lines - cursor_scan_lines;  // 14, to the cell's last

// A code page 437 font of 8 x 16 glyphs: 16 rows per character, the
// leftmost pixel in bit 7.
struct VgaFont {
    unsigned char rows[256][cell_height];
};

struct VgaCanvas {
    // RGBA bytes in memory order, as a canvas's ImageData holds them.
    std::uint32_t pixels[canvas_height * canvas_width];
    std::uint32_t shown[screen_cells];  // how each cell looks now (cell_look)
    bool known = false;                 // false: every cell is drawn again
};

// The cells of one row drawn by a frame: columns first to last, 0-based.
struct CanvasSpan {
    int row, first, last;
};

// Draws the cells whose look changed since the last frame, for the blink's
// phases given (text_on: blinking glyphs shown; cursor_on: the underline
// shown). Writes one span per row that changed, top to bottom, and returns
// how many.
int draw_canvas(VgaCanvas& canvas, const ScreenModel& model, const VgaFont& font, bool text_on, bool cursor_on,
                CanvasSpan (&spans)[screen_rows]);

// The cursor's colour as RGBA bytes in memory order: the foreground of the
// cell it stands on, as a VGA draws it.
std::uint32_t cursor_colour(const ScreenModel& model);

// Whether any cell of the page blinks.
bool any_cell_blinks(const ScreenModel& model);

// The page's text as UTF-8 for assistive technology: the rows top to
// bottom joined by line feeds, each without its trailing blanks; a cell
// whose colours hide its glyph counts as blank, and so do the shades, box
// drawing and block characters (0xB0-0xDF), which draw and say nothing.
// Each field (a pair of yellow brackets on a row, as the form draws them)
// reads as ": " and its value, or "empty", after its label: "NaMe: empty".
// Returns the length written (always less than capacity; the text is
// NUL-terminated).
int screen_text(const ScreenModel& model, char* out, int capacity);

// The field the cursor stands in: a pair of blinking brackets around it on
// its row. Writes "title, label: value" as UTF-8 (the title of the line
// drawn box it stands in, where it has one; the words left of the opening
// bracket; what stands between the brackets without the fill, or "empty"),
// or nothing when the cursor is in no such field. Returns the length
// written.
int field_text(const ScreenModel& model, char* out, int capacity);
// The same field's name alone, "title, label"; nothing outside a field.
int field_name(const ScreenModel& model, char* out, int capacity);
// How many cells the same field has between its brackets (a checkbox has
// one); 0 outside a field.
int field_cells(const ScreenModel& model);

// The IBM VGA font of the web build, made at build time from the font that
// Debian's ansilove draws with (vga_font.py).
extern const VgaFont vga_font;
