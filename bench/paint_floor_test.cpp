// The bench's floor checked on small frames: glyphs, colour changes, moves
// and erases each counted, so that the figures the bench prints rest on a
// floor that is right.
#include "paint_floor.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

struct Put {
    int x, y;
    unsigned char code, attribute;
};

ShownFrame frame_with(std::initializer_list<Put> cells, int cursor_x, int cursor_y) {
    ShownFrame frame = blank_frame();
    for (const Put& p : cells) {
        frame.image.bytes[cell_offset(p.x, p.y)] = p.code;
        frame.image.bytes[cell_offset(p.x, p.y) + 1] = p.attribute;
    }
    frame.cursor_x = cursor_x;
    frame.cursor_y = cursor_y;
    return frame;
}

struct FloorCase {
    const char* what;
    ShownFrame before, after;
    bool colours_known;
    long bytes;
};

ShownFrame filled(unsigned char code, int rows) {
    ShownFrame frame = blank_frame();
    for (int i = 0; i < rows * screen_columns; ++i) frame.image.bytes[i * 2] = code;
    return frame;
}

TEST(PaintFloor, CountsGlyphsColourChangesMovesAndErases) {
    const ShownFrame blank = blank_frame();
    const FloorCase cases[] = {
        {"nothing changes", blank, blank, true, 0},
        {"one glyph on a fresh terminal pays for both colours", blank, frame_with({{1, 1, 'A', 0x07}}, 2, 1), false,
         8 + 1},  // ESC[37;40m A
        {"one glyph in colours already set", blank, frame_with({{1, 1, 'A', 0x07}}, 2, 1), true, 1},
        {"a block in the bottom right corner", blank, frame_with({{80, 25, 0xDB, 0x07}}, 80, 25), true,
         8 + 3},  // ESC[25;80H, then three UTF-8 bytes; the cursor stays in column 80
        {"a short gap is printed over, not jumped", blank, frame_with({{1, 1, 'A', 0x07}, {5, 1, 'A', 0x07}}, 6, 1),
         true, 1 + 3 + 1},
        {"a foreground change", blank, frame_with({{1, 1, 'A', 0x07}, {2, 1, 'B', 0x0E}}, 3, 1), true,
         1 + 5 + 1},  // ESC[93m
        {"a blank needs only its background", blank, frame_with({{1, 1, ' ', 0x1F}}, 2, 1), false, 5 + 1},
        {"equal colours show as a blank", blank, frame_with({{1, 1, 'X', 0x11}}, 2, 1), false, 5 + 1},
        {"blinking glyphs count as shown", blank, frame_with({{1, 1, 'A', 0x87}}, 2, 1), true, 1},
        {"the cursor alone moves down", blank, frame_with({}, 1, 3), true, 2},                             // LF LF
        {"the cursor alone goes to the next line", frame_with({}, 10, 5), frame_with({}, 1, 6), true, 2},  // CR LF
        {"a changed cell back to blank", frame_with({{3, 3, 'A', 0x07}}, 1, 1), frame_with({}, 4, 3), true,
         6 + 1},  // ESC[3;3H, a space; the cursor ends right of it
        {"a row of text erased to its end", filled('A', 1), blank, true, 3},  // ESC[K
        {"a screen of text erased", filled('A', 25), blank, true, 4},         // ESC[2J
        {"a screen erased on a fresh terminal sets the background first", filled('A', 25), blank, false,
         5 + 4},  // ESC[40m ESC[2J
    };
    for (const FloorCase& c : cases) EXPECT_EQ(paint_floor(c.before, c.after, c.colours_known), c.bytes) << c.what;
}

}  // namespace
