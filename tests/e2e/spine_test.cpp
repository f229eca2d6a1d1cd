// The run from start to end in a real terminal: the screens in order, the
// pauses, F10, the exit statuses and the terminal as the program leaves it.
#include <sys/stat.h>
#include <termios.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>

#include "cp437.h"
#include "fields.h"
#include "pty_session.h"
#include "screens.h"

namespace {

constexpr const char* up = "\x1b[A";
constexpr const char* f10 = "\x1b[21~";
constexpr const char* ctrl_c = "\x03";

// Waits until the terminal shows the image; on a timeout says where it differs.
::testing::AssertionResult comes_to_show(PtySession& session, const ScreenImage& image) {
    if (session.wait_until([&] { return screen_matches(session, image); })) return ::testing::AssertionSuccess();
    return screen_matches(session, image);
}

// Every way out must leave a terminal a shell can go on with.
void expect_terminal_usable(PtySession& session) {
    const termios before = session.initial_modes();
    const termios after = session.modes();
    EXPECT_TRUE(after.c_lflag & ICANON) << "line editing left off";
    EXPECT_TRUE(after.c_lflag & ECHO) << "echo left off";
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_TRUE(session.cursor_visible()) << "cursor left hidden";
    // What the shell writes next: default colours, and auto-wrap back on.
    session.emulate("\x1b[1;80HAB");
    const TermCell written = session.cell(80, 1);
    EXPECT_EQ(written.glyph, U'A');
    EXPECT_EQ(written.fg, -1) << "colours not reset";
    EXPECT_EQ(written.bg, -1) << "colours not reset";
    EXPECT_FALSE(written.blink || written.bold || written.reverse) << "attributes not reset";
    EXPECT_EQ(session.cell(1, 2).glyph, U'B') << "auto-wrap left off";
}

struct PauseKeys {
    const char* name;
    const char* at_logo;
    const char* at_instructions;
};

void PrintTo(const PauseKeys& keys, std::ostream* out) { *out << keys.name; }

class CompletedRun : public ::testing::TestWithParam<PauseKeys> {};

// Any key ends a pause, and only that one: an extended key's whole sequence
// is one key press, so nothing of it reaches the next screen.
TEST_P(CompletedRun, ShowsEveryScreenInOrderAndEndsWithStatusZero) {
    PtySession session;
    ASSERT_TRUE(comes_to_show(session, logo_screen));
    EXPECT_EQ(session.cursor_x(), 1);
    EXPECT_EQ(session.cursor_y(), 1);

    session.send(GetParam().at_logo);
    ASSERT_TRUE(comes_to_show(session, instructions_screen));
    session.settle();
    EXPECT_TRUE(screen_matches(session, instructions_screen)) << "the logo's key ended the second pause too";
    EXPECT_EQ(session.cursor_x(), 1);
    EXPECT_EQ(session.cursor_y(), 1);

    session.send(GetParam().at_instructions);
    ASSERT_TRUE(comes_to_show(session, form_at_first_visit()));
    session.settle();
    EXPECT_TRUE(screen_matches(session, form_at_first_visit())) << "the instructions' key reached the form";
    ASSERT_TRUE(session.running()) << "the instructions' key ended the form";

    session.send(f10);
    EXPECT_EQ(session.wait_exit(), 0);
    EXPECT_TRUE(screen_matches(session, closing_screen));
    EXPECT_EQ(session.cursor_x(), 1);
    EXPECT_EQ(session.cursor_y(), 23);
    expect_terminal_usable(session);
}

INSTANTIATE_TEST_SUITE_P(Spine, CompletedRun,
                         ::testing::Values(PauseKeys{"PlainKeys", "k", "\r"}, PauseKeys{"ExtendedKeys", up, f10}),
                         [](const auto& row) { return std::string(row.param.name); });

struct BreakPoint {
    const char* name;
    const char* keys_before;  // what brings the run to the point of the break
    const ScreenImage* shown;
};

void PrintTo(const BreakPoint& point, std::ostream* out) { *out << point.name; }

class BreakRequest : public ::testing::TestWithParam<BreakPoint> {};

// Ctrl-C ends the run at once wherever it waits: "^C" at the cursor, status
// 255 and no message, and the shell's line below the page (a terminal one row
// taller than the page, so that nothing scrolls).
TEST_P(BreakRequest, MarksTheBreakAndEndsWithStatus255) {
    PtyOptions options;
    options.rows = screen_rows + 1;
    PtySession session(options);
    ASSERT_TRUE(comes_to_show(session, logo_screen));
    for (const char* key = GetParam().keys_before; *key != '\0'; ++key) {
        const ScreenImage* next = *(key + 1) == '\0' ? GetParam().shown : &instructions_screen;
        session.send(std::string_view(key, 1));
        ASSERT_TRUE(comes_to_show(session, *next));
    }
    session.settle();
    const int x = session.cursor_x();
    const int y = session.cursor_y();

    session.send(ctrl_c);
    EXPECT_EQ(session.wait_exit(), 255);
    EXPECT_EQ(session.cell(x, y).glyph, U'^');
    EXPECT_EQ(session.cell(x + 1, y).glyph, U'C');
    EXPECT_EQ(session.cursor_x(), 1);
    EXPECT_EQ(session.cursor_y(), screen_rows + 1);
    EXPECT_EQ(session.output().find("Runtime error"), std::string::npos);
    expect_terminal_usable(session);
}

const ScreenImage first_visit = form_at_first_visit();

INSTANTIATE_TEST_SUITE_P(Spine, BreakRequest,
                         ::testing::Values(BreakPoint{"AtTheLogo", "", &logo_screen},
                                           BreakPoint{"AtTheInstructions", "k", &instructions_screen},
                                           BreakPoint{"OnTheForm", "kk", &first_visit}),
                         [](const auto& row) { return std::string(row.param.name); });

// How a run that ends early leaves the terminal: the page as it was last
// drawn, with the "^C" where it was written, and the cursor on column 1 of a
// fresh line below the page, where the error stop's line and then the
// shell's prompt come. A terminal of the page's height scrolls for that line
// (and the error line), so the page moves up one row for each.
enum class EarlyEnd { BreakRequest, ErrorStop };

struct EndCase {
    const char* name;
    EarlyEnd end;
    int rows;
    const char* term;
    bool cp437;
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class EndBelowThePage : public ::testing::TestWithParam<EndCase> {};

// The glyphs of one row of an image, as the terminal shows them.
std::u32string image_row(const ScreenImage& image, int y) {
    std::u32string row;
    for (int x = 1; x <= screen_columns; ++x) row += cp437_to_unicode(image.bytes[cell_offset(x, y)]);
    return row;
}

std::u32string shown_row(const PtySession& session, int y) {
    std::u32string row;
    for (int x = 1; x <= screen_columns; ++x) row += session.cell(x, y).glyph;
    return row;
}

TEST_P(EndBelowThePage, KeepsThePageAndStartsTheShellOnAFreshLine) {
    const EndCase& c = GetParam();
    PtyOptions options;
    options.rows = c.rows;
    options.cp437_terminal = c.cp437;
    options.environment = {std::string("TERM=") + c.term};
    PtySession session(options);
    // A folder of the file's name: the error stop at F10.
    ASSERT_EQ(::mkdir((session.directory() + "/Quasar.app").c_str(), 0755), 0);
    reach_form(session);
    const FieldSpec& handle_spec = field_specs[handle_field];
    session.send("Quasar");
    ASSERT_TRUE(session.wait_until([&] { return cursor_at(session, handle_spec.input_column + 6, handle_spec.row); }));
    // The rows the run fills, counted from the page's top: the page, the
    // error line, and the line the shell goes on with.
    int rows_used = screen_rows + 1;
    if (c.end == EarlyEnd::BreakRequest) {
        session.send("\x03");
        EXPECT_EQ(session.wait_exit(), 255);
    } else {
        session.send("\r");
        ASSERT_TRUE(
            session.wait_until([&] { return cursor_at(session, field_specs[1].input_column, field_specs[1].row); }));
        session.send("\x1b[21~");
        EXPECT_EQ(session.wait_exit(), 5);
        ++rows_used;
    }
    const int scrolled = std::max(0, rows_used - c.rows);
    EXPECT_EQ(session.cursor_x(), 1);
    EXPECT_EQ(session.cursor_y(), rows_used - scrolled);
    if (c.end == EarlyEnd::BreakRequest) {
        EXPECT_EQ(session.cell(handle_spec.input_column + 6, handle_spec.row - scrolled).glyph, U'^');
        EXPECT_EQ(session.cell(handle_spec.input_column + 7, handle_spec.row - scrolled).glyph, U'C');
    } else {
        EXPECT_EQ(session.row_text(screen_rows + 1 - scrolled).find("Runtime error 005 at "), 0u)
            << session.row_text(screen_rows + 1 - scrolled);
    }
    // The form's other rows are still there, scrolled or not (the bottom
    // row's arrows may be look-alikes).
    for (int y = 1 + scrolled; y < screen_rows; ++y) {
        if (y == handle_spec.row) continue;
        EXPECT_TRUE(shown_row(session, y - scrolled) == image_row(form_screen, y)) << "form row " << y;
    }
    // The shell's prompt on a line of its own.
    session.emulate("$ ");
    EXPECT_EQ(session.row_text(session.cursor_y()), "$ " + std::string(screen_columns - 2, ' '));
}

INSTANTIATE_TEST_SUITE_P(
    Spine, EndBelowThePage,
    ::testing::Values(EndCase{"BreakInATallerTerminal", EarlyEnd::BreakRequest, 30, "xterm-256color", false},
                      EndCase{"BreakInAPageHighTerminal", EarlyEnd::BreakRequest, 25, "xterm-256color", false},
                      EndCase{"BreakOnABbsTerminal", EarlyEnd::BreakRequest, 25, "ansi-bbs", true},
                      EndCase{"BreakOnAPcAnsiTerminal", EarlyEnd::BreakRequest, 25, "ansi", true},
                      EndCase{"ErrorStopInATallerTerminal", EarlyEnd::ErrorStop, 30, "xterm-256color", false},
                      EndCase{"ErrorStopInAPageHighTerminal", EarlyEnd::ErrorStop, 25, "xterm-256color", false},
                      EndCase{"ErrorStopOnABbsTerminal", EarlyEnd::ErrorStop, 30, "ansi-bbs", true},
                      EndCase{"ErrorStopOnAPcAnsiTerminal", EarlyEnd::ErrorStop, 25, "ansi", true}),
    [](const ::testing::TestParamInfo<EndCase>& c) { return std::string(c.param.name); });

}  // namespace
