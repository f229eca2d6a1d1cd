// The bench's floor checked on small frames: glyphs, colour changes, moves
// and erases each counted, with each vocabulary the floor knows. Every case
// carries the bytes of one cheapest way, which libvterm must turn `before`
// into `after` with, and whose length must be the floor: so that the figures
// the bench prints rest on a floor that a terminal accepts and that is right.
#include "paint_floor.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "cp437.h"
#include "pc_colours.h"
#include "screen_comparison.h"
#include "terminal_emulator.h"

namespace {

// One cell to set: column and row count from 1, so {80, 25} is the bottom right corner; the code
// and attribute bytes go into the screen image as they are.
struct Put {
    int x, y;
    unsigned char code, attribute;
};

// Cells not listed stay spaces in 0x07, so an empty list gives a blank screen where only the
// cursor matters. If a cell is listed twice, the later entry wins.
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

// Fills a rectangle from the top left corner and leaves the rest blank. The cursor stays at 1,1,
// so a case whose bytes end elsewhere must set it itself. Rows and columns count from 0 in these
// loops, unlike in cell_offset.
ShownFrame filled(unsigned char code, unsigned char attribute, int rows, int columns = screen_columns) {
    ShownFrame frame = blank_frame();
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            frame.image.bytes[(y * screen_columns + x) * 2] = code;
            frame.image.bytes[(y * screen_columns + x) * 2 + 1] = attribute;
        }
    return frame;
}

// Puts a terminal into the state a frame shows, cell by cell, whatever it
// costs; then the pen back to the terminal's defaults and the cursor home.
std::string painted(const ShownFrame& frame) {
    std::string bytes = "\x1b[H\x1b[2J";
    for (int i = 0; i < screen_cells; ++i) {
        const unsigned char attribute = frame.image.bytes[i * 2 + 1];
        char text[40];
        // An absolute move before every cell keeps the wrap pending after column 80 from shifting
        // the next one, and the leading 0 drops the previous cell's colours. Cell 81 with
        // attribute 0x1E gives row 2, column 2 and SGR 0;93;44.
        std::snprintf(text, sizeof text, "\x1b[%d;%dH\x1b[0;%d;%dm", i / screen_columns + 1, i % screen_columns + 1,
                      sgr_foreground(foreground_of(attribute)), sgr_background(background_of(attribute)));
        char glyph[4];
        // The glyph buffer has no terminating zero, so the string takes its length from what
        // encode_utf8 returns.
        bytes += text + std::string(glyph, encode_utf8(cp437_to_unicode(frame.image.bytes[i * 2]), glyph));
    }
    char home[16];
    // CUP takes the row before the column. The pen reset matters to the cases with known colours:
    // they print 0x07 glyphs with no SGR of their own.
    std::snprintf(home, sizeof home, "\x1b[m\x1b[%d;%dH", frame.cursor_y, frame.cursor_x);
    return bytes + home;
}

// The way is used twice: its size is the expected floor, and its bytes are replayed on the
// emulator. One byte too many fails the first check, a wrong byte the second.
struct FloorCase {
    const char* what;
    ShownFrame before, after;
    bool colours_known;
    std::string way;  // the bytes of one cheapest way from before to after
    FloorVocabulary vocabulary = {};
};

// The values follow the field order of FloorVocabulary: repeat, short_reset, bold_bright.
const FloorVocabulary repeat{true, false, false};
const FloorVocabulary short_reset{false, true, false};
const FloorVocabulary bold_bright{false, false, true};
const FloorVocabulary everything{true, true, true};

TEST(PaintFloor, CountsTheBytesOfAWayThatLibvtermShowsRight) {
    const ShownFrame blank = blank_frame();
    const ShownFrame blocks = filled(0xDB, 0x07, 1, 10);  // ten █ at the top left
    // Printing columns 1 to 10 leaves the cursor in column 11; asking for column 1 instead would
    // add a carriage return to the count.
    ShownFrame blocks_cursor = blocks;
    blocks_cursor.cursor_x = 11;
    const ShownFrame grey_then_white = frame_with({{1, 1, 'A', 0x07}, {2, 1, 'B', 0x0F}}, 3, 1);
    // Each way must also end with the cursor where the after frame has it, as the floor includes
    // the last move. In the short gap case, three spaces cost 3 bytes where CSI 3 C costs 4.
    const FloorCase cases[] = {
        {"nothing changes", blank, blank, true, ""},
        {"one glyph on a fresh terminal pays for both colours", blank, frame_with({{1, 1, 'A', 0x07}}, 2, 1), false,
         "\x1b[37;40mA"},
        {"one glyph in colours already set", blank, frame_with({{1, 1, 'A', 0x07}}, 2, 1), true, "A"},
        {"a block in the bottom right corner", blank, frame_with({{80, 25, 0xDB, 0x07}}, 80, 25), true,
         "\x1b[25;80H\u2588"},  // the cursor stays in column 80
        {"a short gap is printed over, not jumped", blank, frame_with({{1, 1, 'A', 0x07}, {5, 1, 'A', 0x07}}, 6, 1),
         true, "A   A"},
        {"a foreground change", blank, frame_with({{1, 1, 'A', 0x07}, {2, 1, 'B', 0x0E}}, 3, 1), true, "A\x1b[93mB"},
        {"a blank needs only its background", blank, frame_with({{1, 1, ' ', 0x1F}}, 2, 1), false, "\x1b[44m "},
        {"equal colours show as a blank", blank, frame_with({{1, 1, 'X', 0x11}}, 2, 1), false, "\x1b[44m "},
        {"a blank's colour change sets the next glyph's foreground too", filled(' ', 0x1F, 1),
         [] {
             // Only the first two cells differ. One SGR 94;40 makes 10 bytes with the space and
             // the N; setting background and foreground separately would take 12.
             ShownFrame f = filled(' ', 0x1F, 1);
             f.image.bytes[cell_offset(1, 1) + 1] = 0x07;
             f.image.bytes[cell_offset(2, 1)] = 'N';
             f.image.bytes[cell_offset(2, 1) + 1] = 0x09;
             f.cursor_x = 3;
             return f;
         }(),
         false, "\x1b[94;40m N"},
        {"blinking glyphs count as shown", blank, frame_with({{1, 1, 'A', 0x87}}, 2, 1), true, "A"},
        {"the cursor alone moves down", blank, frame_with({}, 1, 3), true, "\n\n"},
        {"the cursor alone goes to the next line", frame_with({}, 10, 5), frame_with({}, 1, 6), true, "\r\n"},
        {"a changed cell back to blank", frame_with({{3, 3, 'A', 0x07}}, 1, 1), frame_with({}, 4, 3), true,
         "\x1b[3;3H "},  // the cursor ends right of it
        {"a row of text erased to its end", filled('A', 0x07, 1), blank, true, "\x1b[K"},
        {"a screen of text erased", filled('A', 0x07, 25), blank, true, "\x1b[2J"},
        {"a screen erased on a fresh terminal sets the background first", filled('A', 0x07, 25), blank, false,
         "\x1b[40m\x1b[2J"},

        {"ten blocks, each sent", blank, blocks_cursor, true,
         "\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588"},
        {"ten blocks, one repeated nine times", blank, blocks_cursor, true, "\u2588\x1b[9b", repeat},
        {"two blocks, the second repeated", blank,
         [] {
             // A block is 3 bytes in UTF-8 and CSI b is 3 too, so repeating once ties with sending
             // it again, at 6 bytes.
             ShownFrame f = filled(0xDB, 0x07, 1, 2);
             f.cursor_x = 3;
             return f;
         }(),
         true, "\u2588\x1b[b", repeat},
        {"a repeat up to column 80 leaves the cursor there", blank,
         [] {
             ShownFrame f = blank_frame();
             // The way costs 5 bytes for the move, 3 for the block and 4 for the repeat, 12 in
             // all.
             for (int x = 71; x <= 80; ++x) f.image.bytes[cell_offset(x, 1)] = 0xDB;
             f.cursor_x = 80;
             return f;
         }(),
         true, "\x1b[71G\u2588\x1b[9b", repeat},

        {"the defaults by SGR 0 on a fresh terminal", blank, frame_with({{1, 1, 'A', 0x07}}, 2, 1), false, "\x1b[mA",
         short_reset},
        {"the defaults and a foreground in one", blank, frame_with({{1, 1, 'A', 0x0E}}, 2, 1), false, "\x1b[;93mA",
         short_reset},
        {"the defaults with SGR 0 after another glyph", blank, frame_with({{1, 1, 'A', 0x1E}, {2, 1, 'B', 0x07}}, 3, 1),
         false, "\x1b[93;44mA\x1b[mB", short_reset},

        {"white after grey by 90-97", blank, grey_then_white, false, "\x1b[37;40mA\x1b[97mB"},
        {"white after grey by bold", blank, grey_then_white, false, "\x1b[37;40mA\x1b[1mB", bold_bright},
        {"grey after white: bold and SGR 22 are no shorter", blank,
         frame_with({{1, 1, 'A', 0x0F}, {2, 1, 'B', 0x07}}, 3, 1), false, "\x1b[97;40mA\x1b[37mB", bold_bright},
        {"bold does not brighten the default foreground of SGR 0", blank, grey_then_white, false, "\x1b[mA\x1b[97mB",
         everything},
        {"ten blocks after SGR 0, repeated", blank, blocks_cursor, false, "\x1b[m\u2588\x1b[9b", everything},
    };
    EmulatorOptions options;  // the bench's terminal
    // Makes the default pen equal attribute 0x07, which the ways using CSI m or no SGR rely on.
    options.default_colours_are_pc_colours = true;
    options.bold_is_bright = true;
    for (const FloorCase& c : cases) {
        // The size counts bytes, not characters: ten blocks sent one by one are 30, one block and
        // its repeat 7.
        EXPECT_EQ(paint_floor(c.before, c.after, c.colours_known, c.vocabulary), static_cast<long>(c.way.size()))
            << c.what;
        // A new terminal for each case, so that no cells, pen or pending wrap carry over.
        TerminalEmulator terminal(options);
        // The bytes that set up the before frame are fed first but are not part of the measured
        // size.
        terminal.feed_utf8(painted(c.before) + c.way);
        const ScreenDifferences differences = compare_screen(terminal, c.after.image);
        EXPECT_TRUE(differences.none()) << c.what << differences.report;
        // The screen comparison is given only the image, so the cursor is checked separately.
        EXPECT_EQ(terminal.cursor_x(), c.after.cursor_x) << c.what;
        EXPECT_EQ(terminal.cursor_y(), c.after.cursor_y) << c.what;
    }
}

}  // namespace
