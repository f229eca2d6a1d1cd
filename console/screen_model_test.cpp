// The screen model's operations on their own: characters with wrap, scroll,
// backspace and the bell, clearing, moving, whole images, and that these plain
// operations never take a break.
#include "screen_model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "break_request.h"
#include "console.h"
#include "console_fixture.h"

namespace {

// One character written to a known page, and what must come of it. The test builds the expected
// page from draws and scrolls, in that order, and compares it whole, so a case that sets neither
// also proves that no cell changed.
struct WriteCase {
    const char* name;
    int x, y;            // cursor before
    unsigned char code;  // the character written
    int expect_x, expect_y;
    bool draws;    // the glyph lands at (x, y)
    bool scrolls;  // the screen moved up one row
    unsigned beeps;
};

// Each case's name becomes part of a test's name, so it must be unique and hold only letters,
// digits and underscores. Code 0x18 is there to show that a code below 32 is drawn unless it is 7,
// 8, 10 or 13.
const WriteCase write_cases[] = {
    {"glyph_moves_right", 1, 1, 'A', 2, 1, true, false, 0},
    {"glyph_wraps_from_column_80", 80, 3, 'B', 1, 4, true, false, 0},
    {"glyph_at_bottom_right_scrolls", 80, 25, 'C', 1, 25, true, true, 0},
    {"control_picture_codes_are_drawn", 5, 5, 0x18, 6, 5, true, false, 0},
    {"backspace_moves_left_erasing_nothing", 10, 5, 8, 9, 5, false, false, 0},
    {"backspace_stops_at_column_1", 1, 5, 8, 1, 5, false, false, 0},
    {"carriage_return_to_column_1", 40, 7, 13, 1, 7, false, false, 0},
    {"line_feed_keeps_column", 40, 7, 10, 40, 8, false, false, 0},
    {"line_feed_on_row_25_scrolls", 40, 25, 10, 40, 25, false, true, 0},
    {"bell_rings_and_moves_nothing", 40, 7, 7, 40, 7, false, false, 1},
};

// Googletest finds this by its name and argument type, and prints the case's name in a failure
// instead of the struct's raw bytes.
void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.name; }

class WriteChar : public ::testing::TestWithParam<WriteCase> {};

// Each row gets its own character so that a scroll shows.
void fill_rows() {
    for (int y = 1; y <= screen_rows; ++y)
        for (int x = 1; x <= screen_columns; ++x) {
            // Rows 1 to 25 get 'a' to 'y'. The bytes are set directly, as writing 2000 characters
            // through the model would scroll the page at the last cell.
            screen.page.bytes[cell_offset(x, y)] = static_cast<unsigned char>('a' + (y - 1));
            screen.page.bytes[cell_offset(x, y) + 1] = 0x07;
        }
}

TEST_P(WriteChar, MovesCursorAndDrawsAsTheConsoleDoes) {
    const WriteCase& c = GetParam();
    reset_console();
    fill_rows();
    // Unlike the 0x07 that fill_rows leaves, so a cell drawn or scrolled in with the wrong
    // attribute fails the comparison.
    set_attribute(0x1E);
    move_cursor(c.x, c.y);
    const ScreenImage before = screen.page;

    write_char(c.code);

    EXPECT_EQ(screen.cursor_x, c.expect_x);
    EXPECT_EQ(screen.cursor_y, c.expect_y);
    EXPECT_EQ(screen.beeps, c.beeps);
    ScreenImage expected = before;
    // Drawing comes before scrolling, as in the model: the 'C' written at column 80, row 25 must
    // end up on row 24. The other way round it would be expected on the new bottom row.
    if (c.draws) {
        expected.bytes[cell_offset(c.x, c.y)] = c.code;
        expected.bytes[cell_offset(c.x, c.y) + 1] = 0x1E;
    }
    if (c.scrolls) {
        // Rows 2 to 25 move onto rows 1 to 24. The two ranges overlap, which memmove allows and
        // memcpy does not.
        std::memmove(expected.bytes, expected.bytes + screen_row_bytes, screen_row_bytes * (screen_rows - 1));
        for (int x = 1; x <= screen_columns; ++x) {
            expected.bytes[cell_offset(x, 25)] = ' ';
            expected.bytes[cell_offset(x, 25) + 1] = 0x1E;  // scrolled in with the current attribute
        }
    }
    EXPECT_EQ(0, std::memcmp(expected.bytes, screen.page.bytes, sizeof expected.bytes));
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteChar, ::testing::ValuesIn(write_cases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(ScreenModel, ClearScreenUsesCurrentAttributeAndHomesCursor) {
    reset_console();
    fill_rows();
    set_attribute(0x4F);
    move_cursor(30, 20);
    clear_screen();
    for (int y = 1; y <= screen_rows; ++y)
        for (int x = 1; x <= screen_columns; ++x) {
            // ASSERT ends the test at the first wrong cell, where EXPECT could report thousands.
            ASSERT_EQ(cell_char(screen, x, y), ' ');
            ASSERT_EQ(cell_attribute(screen, x, y), 0x4F);
        }
    EXPECT_EQ(screen.cursor_x, 1);
    EXPECT_EQ(screen.cursor_y, 1);
}

TEST(ScreenModel, MoveCursorOffTheScreenChangesNothing) {
    reset_console();
    move_cursor(7, 9);
    const int off_screen[][2] = {{0, 5}, {81, 5}, {5, 0}, {5, 26}, {-1, -1}, {80, 25}};
    for (const auto& at : off_screen) move_cursor(at[0], at[1]);
    // Only the last one, the bottom-right cell, is on the screen.
    EXPECT_EQ(screen.cursor_x, 80);
    EXPECT_EQ(screen.cursor_y, 25);
    // The row is valid and only the column is one too far; the model then sets neither coordinate.
    move_cursor(81, 25);
    EXPECT_EQ(screen.cursor_x, 80);
}

TEST(ScreenModel, ShowImageCopiesEveryCellWithoutScrollingOrMovingTheCursor) {
    reset_console();
    ScreenImage image;
    // Neighbouring bytes differ, and so do bytes one row apart, so a shifted copy would show. The
    // pattern also puts codes 7 and 13 in character bytes, such as 13 in column 20 of row 1: an
    // image shows them as cells, while writing them would ring or return.
    for (int i = 0; i < 4000; ++i) image.bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    // Writing a glyph in this cell would scroll the page, so this is where an image drawn
    // character by character would go wrong.
    image.bytes[cell_offset(80, 25)] = 0x19;  // a control picture in the bottom-right cell
    image.bytes[cell_offset(80, 25) + 1] = 0x8E;
    set_attribute(0x2A);
    move_cursor(3, 4);

    show_image(image);

    EXPECT_EQ(0, std::memcmp(image.bytes, screen.page.bytes, 4000));
    EXPECT_EQ(screen.cursor_x, 3);
    EXPECT_EQ(screen.cursor_y, 4);
    EXPECT_EQ(screen.attribute, 0x2A);
}

TEST(ScreenModel, WriteTextWritesEachCharacterWithItsMeaning) {
    reset_console();
    set_attribute(0x0F);
    move_cursor(79, 10);
    // After the wrap the cursor is at column 1 of row 11, where the backspace does nothing. The
    // 'c' lands there, CR goes back to column 1 and LF down to row 12.
    write_text("ab\bc\r\n");  // "b" wraps; backspace cannot go back up a row
    EXPECT_EQ(cell_char(screen, 79, 10), 'a');
    EXPECT_EQ(cell_char(screen, 80, 10), 'b');
    EXPECT_EQ(cell_char(screen, 1, 11), 'c');
    EXPECT_EQ(screen.cursor_x, 1);
    EXPECT_EQ(screen.cursor_y, 12);
}

TEST(ScreenModel, PlainOperationsActOnTheModelTheyAreGivenAndIgnoreABreak) {
    reset_console();
    // A copy of the global screen, to prove below that operations given another model leave it
    // alone.
    const ScreenModel untouched = screen;
    ScreenModel model;
    model.attribute = 0x1F;
    model_clear(model);
    request_break();
    model_move_cursor(model, 80, 25);
    // 'x' is drawn at column 80 of row 25 and the scroll lifts it to row 24. 'y' then takes column
    // 1 of the new bottom row, and the bell only raises the count.
    model_write_text(model, "xy\a");  // the wrap from the bottom-right cell scrolls
    // Column 0 is off the screen, so the cursor must still be where 'y' left it, at column 2 of
    // row 25.
    model_move_cursor(model, 0, 1);
    EXPECT_EQ(cell_char(model, 80, 24), 'x');
    EXPECT_EQ(cell_attribute(model, 80, 24), 0x1F);
    EXPECT_EQ(cell_char(model, 1, 25), 'y');
    EXPECT_EQ(model.cursor_x, 2);
    EXPECT_EQ(model.cursor_y, 25);
    EXPECT_EQ(model.beeps, 1u);
    EXPECT_EQ(0, std::memcmp(untouched.page.bytes, screen.page.bytes, sizeof untouched.page.bytes));
    EXPECT_EQ(screen.cursor_x, 1);
    EXPECT_TRUE(break_requested()) << "only the console operations take a break";
    // Nothing in this test has taken the request, so it is withdrawn by hand and does not stay
    // pending after the test.
    clear_break_request();
}

}  // namespace
