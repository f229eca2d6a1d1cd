// Keys as real terminals send them, through the real program: cursor and
// function keys of several terminal families, typed UTF-8, a paste, junk
// sequences, and the kitty keyboard protocol.
#include <unistd.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "pty_session.h"
#include "screens.h"

namespace {

constexpr const char* f10 = "\x1b[21~";

// Input columns of the first three fields (rows 6, 7, 8).
constexpr int field_input_column[] = {14, 19, 22};

bool file_holds(const std::string& file, std::string_view bytes) { return file.find(bytes) != std::string::npos; }

struct Family {
    const char* name;
    const char* down;
    const char* up;
    const char* f10;
};

void PrintTo(const Family& family, std::ostream* out) { *out << family.name; }

class TerminalFamily : public ::testing::TestWithParam<Family> {};

TEST_P(TerminalFamily, ArrowsMoveBetweenFieldsAndF10EndsTheForm) {
    PtySession session;
    reach_form(session);
    session.send(GetParam().down);
    ASSERT_TRUE(session.wait_until([&] { return cursor_at(session, field_input_column[1], 7); }));
    session.send(GetParam().down);
    ASSERT_TRUE(session.wait_until([&] { return cursor_at(session, field_input_column[2], 8); }));
    session.send(GetParam().up);
    ASSERT_TRUE(session.wait_until([&] { return cursor_at(session, field_input_column[1], 7); }));
    session.settle();
    EXPECT_TRUE(cursor_at(session, field_input_column[1], 7)) << "one key press moved more than one field";
    session.send(GetParam().f10);
    ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, closing_screen); }));
    EXPECT_EQ(session.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, TerminalFamily,
                         ::testing::Values(Family{"xterm", "\x1b[B", "\x1b[A", "\x1b[21~"},
                                           Family{"ApplicationCursorKeys", "\x1bOB", "\x1bOA", "\x1b[21~"},
                                           Family{"RxvtShifted", "\x1b[b", "\x1b[a", "\x1b[21~"},
                                           Family{"KittyKeypad", "\x1b[57420u", "\x1b[57419u", "\x1b[21~"}),
                         [](const ::testing::TestParamInfo<Family>& family) { return std::string(family.param.name); });

TEST(TypedText, AccentedLetterIsShownAndStoredInCodePage437) {
    PtySession session;
    reach_form(session);
    session.send("ab\r");
    ASSERT_TRUE(session.wait_until([&] { return cursor_at(session, field_input_column[1], 7); }));
    session.send("Jos\xc3\xa9\r");
    ASSERT_TRUE(session.wait_until([&] { return cursor_at(session, field_input_column[2], 8); }));
    EXPECT_EQ(session.cell(22, 7).glyph, U'\u00e9');
    session.send(f10);
    ASSERT_EQ(session.wait_exit(), 0);
    const std::string file = read_file_bytes(session.directory() + "/ab.app");
    EXPECT_TRUE(file_holds(file, "Jos\x82")) << escape_bytes(file);
    EXPECT_FALSE(file_holds(file, "\xc3\xa9")) << "UTF-8 reached the file";
}

TEST(TypedText, PasteArrivesAsTheKeysItHolds) {
    PtySession session;
    reach_form(session);
    // Two lines pasted at once: two entries, each ended by its line end.
    session.send("\x1b[200~Ann\r\nSm\xc3\xbcth\n\x1b[201~");
    ASSERT_TRUE(session.wait_until([&] { return cursor_at(session, field_input_column[2], 8); }));
    session.send(f10);
    ASSERT_EQ(session.wait_exit(), 0);
    const std::string file = read_file_bytes(session.directory() + "/Ann.app");
    EXPECT_TRUE(file_holds(file, "Sm\x81th")) << escape_bytes(file);
}

TEST(TypedText, UnknownSequencesTypeNothing) {
    PtySession session;
    reach_form(session);
    const TermCell filler = session.cell(16, 6);
    session.send("\x1b[99~\x1b[?5u\x1b[<0;3;4M\x1b]11;?\x07\x1b[57441;2uZ");
    ASSERT_TRUE(session.wait_until([&] { return session.cell(14, 6).glyph == U'Z'; }));
    session.settle();
    EXPECT_TRUE(cursor_at(session, 15, 6));
    EXPECT_EQ(session.cell(15, 6).glyph, filler.glyph) << "a stray character was typed";
}

// Waits, without reading the program's output, until it has put the
// terminal in raw mode: from then on what the test sends is read as the
// terminal's answer, before the emulator's own answers.
bool wait_for_raw_mode(PtySession& session) {
    for (int i = 0; i < 500; ++i) {
        if (!(session.modes().c_lflag & ICANON)) return true;
        ::usleep(2000);
    }
    return false;
}

// A terminal that speaks the kitty keyboard protocol: the program switches
// its disambiguation mode on, takes Esc and Ctrl-C as that mode sends them,
// and switches the mode off again at the end.
TEST(KittyKeyboard, ModeIsUsedAndSwitchedOffAtTheEnd) {
    PtySession session;
    ASSERT_TRUE(wait_for_raw_mode(session));
    session.send("\x1b[?0u");  // the answer to the program's query: the protocol is there
    ASSERT_TRUE(session.wait_until([&] { return session.output().find("\x1b[>1u") != std::string::npos; }))
        << escape_bytes(session.output());
    ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, logo_screen); }));
    session.send("\x1b[27u");  // Esc
    ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, instructions_screen); }));
    session.send("\x1b[99;5u");  // Ctrl-C: no signal in this mode
    EXPECT_EQ(session.wait_exit(), 255);
    const std::string& output = session.output();
    const std::size_t pushed = output.find("\x1b[>1u");
    const std::size_t popped = output.rfind("\x1b[<u");
    ASSERT_NE(popped, std::string::npos) << "the mode was left on";
    EXPECT_GT(popped, pushed);
    EXPECT_TRUE(session.modes().c_lflag & ICANON);
}

TEST(KittyKeyboard, TerminalWithoutItGetsNoneOfIt) {
    PtySession session;
    ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, logo_screen); }));
    session.send("\x03");
    EXPECT_EQ(session.wait_exit(), 255);
    EXPECT_EQ(session.output().find("\x1b[>1u"), std::string::npos);
    EXPECT_EQ(session.output().find("\x1b[<u"), std::string::npos);
}

}  // namespace
