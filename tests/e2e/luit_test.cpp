// The code page 437 mode read through an independent converter: luit 2.0
// turns the program's code page 437 output into UTF-8 for a UTF-8 terminal,
// and the terminal's UTF-8 keys into code page 437 bytes for the program.
// The screens must then read as in the UTF-8 mode, with no help from the
// program's own code page table on the way.
#include <unistd.h>

#include <string>
#include <vector>

#include "fields.h"
#include "pty_session.h"
#include "screens.h"

namespace {

// luit as build.sh unpacks it from Debian's package; Debian 12's own
// /usr/bin/luit (x11-utils) has no code page 437 conversion.
const std::string luit = LUIT_PROGRAM;

// kyxapp under luit, put in code page 437 mode by the locale's name as a user
// would: luit leaves the child's locale as it finds it. The terminal stays an
// xterm, so the glyphs on control codes come as printable look-alikes (a
// doorway NUL-literal would pass luit as a NUL and show nothing).
PtyOptions through_luit() {
    PtyOptions options;
    options.program = luit;
    options.arguments = {"-encoding", "CP437", "--", "/usr/bin/env", "LC_ALL=C.IBM437", KYXAPP_BINARY};
    return options;
}

// The four screens cell by cell through luit, and "Björk" typed in UTF-8
// reaching the program as code page 437 (ö is 0x94): in the file as that
// byte, in the file's name as the name rule gives it.
TEST(Luit, ScreensReadAsInTheUtf8ModeAndTypedKeysReachTheFile) {
    if (luit.empty()) GTEST_SKIP() << "no luit 2.0: configure with -DKYX_LUIT=<luit 2.0> (build.sh test fetches it)";
    ASSERT_EQ(::access(luit.c_str(), X_OK), 0) << luit << " is not there to run";
    PtySession session(through_luit());
    ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, logo_screen) && cursor_at(session, 1, 1); }))
        << screen_matches(session, logo_screen).message();
    session.send(" ");
    ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, instructions_screen); }))
        << screen_matches(session, instructions_screen).message();
    session.send(" ");
    // The bottom row's ↓ and ↑ stand on control codes 0x19 and 0x18: the
    // program sends v and ^ for them, which luit passes as they are.
    const std::vector<std::pair<int, int>> arrows = {{18, 25}, {31, 25}};
    const ScreenImage form = form_at_first_visit();
    ASSERT_TRUE(session.wait_until([&] {
        return screen_matches_except(session, form, arrows) &&
               cursor_at(session, field_specs[handle_field].input_column, field_specs[handle_field].row);
    })) << screen_matches_except(session, form, arrows).message();
    EXPECT_EQ(session.cell(18, 25).glyph, U'v');
    EXPECT_EQ(session.cell(31, 25).glyph, U'^');

    session.send("Bj\xC3\xB6rk\r");
    ASSERT_TRUE(
        session.wait_until([&] { return cursor_at(session, field_specs[1].input_column, field_specs[1].row); }));
    EXPECT_EQ(session.cell(16, 6).glyph, U'ö') << "the echo";
    session.send("\x1b[21~");
    ASSERT_TRUE(session.wait_until([&] {
        return screen_matches(session, closing_screen) && cursor_at(session, 1, 23);
    })) << screen_matches(session, closing_screen).message();
    EXPECT_EQ(session.wait_exit(), 0);
    const std::string file = read_file_bytes(session.directory() + "/Bj\xC3\xB6rk.app");
    EXPECT_NE(file.find("Bj\x94rk"), std::string::npos) << escape_bytes(file.substr(0, 200));
}

}  // namespace
