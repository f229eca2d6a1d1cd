// The four screens in a real terminal: each one, when the program shows it,
// is its image cell by cell, in glyphs, colours and blinking, with the cursor
// where the run leaves it.
#include <string>

#include "fields.h"
#include "pty_session.h"
#include "screens.h"

namespace {

constexpr const char* f10 = "\x1b[21~";

// Waits until the terminal shows the image with the cursor at x, y; on a
// timeout says what differs.
::testing::AssertionResult shows(PtySession& session, const ScreenImage& image, int x, int y) {
    if (session.wait_until(
            [&] { return screen_matches(session, image) && session.cursor_x() == x && session.cursor_y() == y; }))
        return ::testing::AssertionSuccess();
    const ::testing::AssertionResult cells = screen_matches(session, image);
    if (!cells) return cells;
    return ::testing::AssertionFailure() << "cursor at " << session.cursor_x() << "," << session.cursor_y()
                                         << ", expected " << x << "," << y;
}

// Watches the screen for a while: every cell with the blink bit in the image
// must be seen blinking (the terminal's blink attribute, or the blank phase of
// a blink the program draws itself), and no other cell may ever blink.
::testing::AssertionResult blinks_as_drawn(PtySession& session, const ScreenImage& image) {
    bool seen[screen_cells] = {};
    std::string fault;
    session.wait_until(
        [&] {
            for (int y = 1; y <= screen_rows && fault.empty(); ++y) {
                for (int x = 1; x <= screen_columns; ++x) {
                    const int i = (y - 1) * screen_columns + (x - 1);
                    const TermCell c = session.cell(x, y);
                    if (image.bytes[cell_offset(x, y) + 1] & 0x80) {
                        seen[i] = seen[i] || c.blink || c.glyph == U' ';
                    } else if (c.blink) {
                        fault = "column " + std::to_string(x) + ", row " + std::to_string(y) + " blinks";
                        break;
                    }
                }
            }
            return !fault.empty();
        },
        1500);
    if (!fault.empty()) return ::testing::AssertionFailure() << fault;
    for (int y = 1; y <= screen_rows; ++y)
        for (int x = 1; x <= screen_columns; ++x)
            if ((image.bytes[cell_offset(x, y) + 1] & 0x80) && !seen[(y - 1) * screen_columns + (x - 1)])
                return ::testing::AssertionFailure()
                       << "column " << x << ", row " << y << " should blink and never did";
    return ::testing::AssertionSuccess();
}

TEST(ScreensInTerminal, EachScreenIsItsImageWhenShown) {
    PtySession session;

    ASSERT_TRUE(shows(session, logo_screen, 1, 1)) << "logo";
    EXPECT_TRUE(blinks_as_drawn(session, logo_screen)) << "logo";
    EXPECT_TRUE(screen_matches(session, logo_screen)) << "the logo stays while no key is pressed";

    session.send("k");
    ASSERT_TRUE(shows(session, instructions_screen, 1, 1)) << "instructions";
    EXPECT_TRUE(blinks_as_drawn(session, instructions_screen)) << "instructions";

    // The form's first visit highlights the handle's brackets at once.
    session.send("k");
    const ScreenImage form = form_at_first_visit();
    const FieldSpec& handle_spec = field_specs[handle_field];
    ASSERT_TRUE(shows(session, form, handle_spec.input_column, handle_spec.row)) << "form";
    EXPECT_TRUE(blinks_as_drawn(session, form)) << "form";

    session.send(f10);
    ASSERT_TRUE(shows(session, closing_screen, 1, 23)) << "closing";
    EXPECT_EQ(session.wait_exit(), 0);
    EXPECT_TRUE(screen_matches(session, closing_screen)) << "the closing screen stays after the end";
}

}  // namespace
