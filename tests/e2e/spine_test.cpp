// The run from start to end in a real terminal: the screens in order, the
// pauses, F10, the exit statuses and the terminal as the program leaves it.
#include <termios.h>
#include <ostream>
#include <string>
#include <string_view>

#include "field_specs.h"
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
                         ::testing::Values(PauseKeys{"PlainKeys", "k", "\r"},
                                           PauseKeys{"ExtendedKeys", up, f10}),
                         [](const auto& row) { return std::string(row.param.name); });

struct BreakPoint {
    const char* name;
    const char* keys_before;  // what brings the run to the point of the break
    const ScreenImage* shown;
};

void PrintTo(const BreakPoint& point, std::ostream* out) { *out << point.name; }

class BreakRequest : public ::testing::TestWithParam<BreakPoint> {};

// Ctrl-C ends the run at once wherever it waits: "^C" at the cursor, a new
// line, status 255 and no message.
TEST_P(BreakRequest, MarksTheBreakAndEndsWithStatus255) {
    PtySession session;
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
    EXPECT_EQ(session.cursor_y(), y + 1);
    EXPECT_EQ(session.output().find("Runtime error"), std::string::npos);
    expect_terminal_usable(session);
}

const ScreenImage first_visit = form_at_first_visit();

INSTANTIATE_TEST_SUITE_P(Spine, BreakRequest,
                         ::testing::Values(BreakPoint{"AtTheLogo", "", &logo_screen},
                                           BreakPoint{"AtTheInstructions", "k", &instructions_screen},
                                           BreakPoint{"OnTheForm", "kk", &first_visit}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
