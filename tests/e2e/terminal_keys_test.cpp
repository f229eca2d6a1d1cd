// Keys as real terminals send them, through the real program: cursor and
// function keys of several terminal families, typed UTF-8, a paste, junk
// sequences, and the kitty keyboard protocol.
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "fields.h"
#include "pty_session.h"
#include "screens.h"

namespace {

const FieldSpec& handle_spec = field_specs[handle_field];
const FieldSpec& real_name_spec = field_specs[real_name_field];
const FieldSpec& voice_spec = field_specs[voice_field];

constexpr const char* f10 = "\x1b[21~";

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
    ASSERT_TRUE(
        session.wait_until([&] { return cursor_at(session, real_name_spec.input_column, real_name_spec.row); }));
    session.send(GetParam().down);
    ASSERT_TRUE(session.wait_until([&] { return cursor_at(session, voice_spec.input_column, voice_spec.row); }));
    session.send(GetParam().up);
    ASSERT_TRUE(
        session.wait_until([&] { return cursor_at(session, real_name_spec.input_column, real_name_spec.row); }));
    session.settle();
    EXPECT_TRUE(cursor_at(session, real_name_spec.input_column, real_name_spec.row))
        << "one key press moved more than one field";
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
    ASSERT_TRUE(
        session.wait_until([&] { return cursor_at(session, real_name_spec.input_column, real_name_spec.row); }));
    session.send("Jos\xc3\xa9\r");
    ASSERT_TRUE(session.wait_until([&] { return cursor_at(session, voice_spec.input_column, voice_spec.row); }));
    EXPECT_EQ(session.cell(real_name_spec.input_column + 3, real_name_spec.row).glyph, U'\u00e9');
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
    ASSERT_TRUE(session.wait_until([&] { return cursor_at(session, voice_spec.input_column, voice_spec.row); }));
    session.send(f10);
    ASSERT_EQ(session.wait_exit(), 0);
    const std::string file = read_file_bytes(session.directory() + "/Ann.app");
    EXPECT_TRUE(file_holds(file, "Sm\x81th")) << escape_bytes(file);
}

TEST(TypedText, UnknownSequencesTypeNothing) {
    PtySession session;
    reach_form(session);
    const TermCell filler = session.cell(handle_spec.input_column + 2, handle_spec.row);
    session.send("\x1b[99~\x1b[?5u\x1b[<0;3;4M\x1b]11;?\x07\x1b[57441;2uZ");
    ASSERT_TRUE(
        session.wait_until([&] { return session.cell(handle_spec.input_column, handle_spec.row).glyph == U'Z'; }));
    session.settle();
    EXPECT_TRUE(cursor_at(session, handle_spec.input_column + 1, handle_spec.row));
    EXPECT_EQ(session.cell(handle_spec.input_column + 1, handle_spec.row).glyph, filler.glyph)
        << "a stray character was typed";
}

// Escape sequences inside a paste are pasted text, not keys: F10 does not
// end the form, Down does not move to the next field.
TEST(TypedText, PastedSequencesDoNotActAsKeys) {
    PtySession session;
    reach_form(session);
    session.send("\x1b[200~\x1b[21~\x1b[201~");
    session.settle();
    ASSERT_TRUE(session.running()) << "a pasted F10 ended the form";
    EXPECT_TRUE(cursor_at(session, handle_spec.input_column, handle_spec.row));
    session.send("\x1b[200~\x1b[Bxy\x1b[201~");
    ASSERT_TRUE(
        session.wait_until([&] { return session.cell(handle_spec.input_column + 1, handle_spec.row).glyph == U'y'; }));
    session.settle();
    EXPECT_TRUE(cursor_at(session, handle_spec.input_column + 2, handle_spec.row))
        << "the pasted Down moved the cursor";
    EXPECT_EQ(session.cell(handle_spec.input_column, handle_spec.row).glyph, U'x');
    session.send("\r");
    ASSERT_TRUE(
        session.wait_until([&] { return cursor_at(session, real_name_spec.input_column, real_name_spec.row); }));
    session.send(f10);
    ASSERT_EQ(session.wait_exit(), 0);
    EXPECT_TRUE(file_holds(read_file_bytes(session.directory() + "/xy.app"), "HaNDLe : xy\r\n"));
}

// A CR and an LF with text between them are two line ends, whatever the text.
TEST(TypedText, PastedTextBetweenCrAndLfKeepsBothLineEnds) {
    PtySession session;
    reach_form(session);
    session.send("\x1b[200~A\r\xc3\xa9\nB\x1b[201~\r");
    const FieldSpec& data_spec = field_specs[data_field];
    ASSERT_TRUE(session.wait_until([&] { return cursor_at(session, data_spec.input_column, data_spec.row); }));
    session.send(f10);
    ASSERT_EQ(session.wait_exit(), 0);
    const std::string file = read_file_bytes(session.directory() + "/A.app");
    EXPECT_TRUE(file_holds(file, "ReaL NaMe : \x82\r\n")) << escape_bytes(file);
    EXPECT_TRUE(file_holds(file, "VoiCe # : B ")) << escape_bytes(file);
}

// Device-control, SOS, PM and APC strings (answers to queries, mostly) are
// swallowed whole; ESC P alone is no key either.
TEST(TypedText, ControlStringsTypeNothing) {
    PtySession session;
    ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, logo_screen); }));
    session.send("\x1bP");
    session.settle();
    EXPECT_TRUE(screen_matches(session, logo_screen)) << "ESC P ended the title screen";
    session.send(" ");
    ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, instructions_screen); }));
    session.send(" ");
    ASSERT_TRUE(session.wait_until([&] { return cursor_at(session, handle_spec.input_column, handle_spec.row); }));
    session.send("\x1bP1$r0m\x1b\\\x1bXsos\x1b\\\x1b^pm\x1b\\\x1b_apc\x07Z");
    ASSERT_TRUE(
        session.wait_until([&] { return session.cell(handle_spec.input_column, handle_spec.row).glyph == U'Z'; }));
    session.settle();
    EXPECT_TRUE(cursor_at(session, handle_spec.input_column + 1, handle_spec.row)) << "a string was typed";
}

// ESC ESC arriving together is Alt-Esc, which the PC lacks: no key. A
// terminal's flood of ESC is no key either, odd or even in number.
TEST(EscEsc, EndsNoTitleScreen) {
    PtySession session;
    ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, logo_screen); }));
    session.send("\x1b\x1b");
    session.settle();
    EXPECT_TRUE(screen_matches(session, logo_screen)) << "ESC ESC ended the logo";
    session.send(" ");
    ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, instructions_screen); }));
    session.send(std::string(3001, '\x1b'));
    session.settle();
    EXPECT_TRUE(screen_matches(session, instructions_screen)) << "a flood of ESC ended the instructions";
    session.send(" ");
    EXPECT_TRUE(session.wait_until([&] { return cursor_at(session, handle_spec.input_column, handle_spec.row); }));
}

TEST(EscEsc, TypesNothingIntoTheField) {
    PtySession session;
    reach_form(session);
    session.send("AB");
    ASSERT_TRUE(session.wait_until([&] { return cursor_at(session, handle_spec.input_column + 2, handle_spec.row); }));
    session.send("\x1b\x1b");
    session.settle();  // longer than the wait after an ESC
    session.send(std::string(3000, '\x1b'));
    session.settle();
    session.send("C\r");
    ASSERT_TRUE(
        session.wait_until([&] { return cursor_at(session, real_name_spec.input_column, real_name_spec.row); }));
    session.send(f10);
    ASSERT_EQ(session.wait_exit(), 0);
    const std::string file = read_file_bytes(session.directory() + "/ABC.app");
    EXPECT_TRUE(file_holds(file, "HaNDLe : ABC\r\n")) << escape_bytes(file.substr(0, 200));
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

// A slow terminal (over a slow link) that answers the kitty query but not yet
// the device attributes: the mode is pushed once, however many answers come,
// and popped once at the end.
TEST(KittyKeyboard, SlowTerminalGetsTheModeOnceAndBackOnce) {
    PtyOptions options;
    options.answer_queries = false;
    PtySession session(options);
    ASSERT_TRUE(wait_for_raw_mode(session));
    session.send("\x1b[?1u\x1b[?1u");
    ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, logo_screen); }));
    session.send("\x1b[?1u");
    session.settle();
    EXPECT_EQ(count_of(session.output(), "\x1b[>1u"), 1) << escape_bytes(session.output());
    session.send("\x03");
    EXPECT_EQ(session.wait_exit(), 255);
    EXPECT_EQ(count_of(session.output(), "\x1b[>1u"), 1);
    EXPECT_EQ(count_of(session.output(), "\x1b[<u"), 1);
}

// An answer that the program reads only after its 500 ms deadline (here its
// first wait for input is held up for 800 ms) is not acted on.
TEST(KittyKeyboard, AnswerAfterTheDeadlineIsIgnored) {
    PtyOptions options = with_injected_fault("poll:delay_exit=800000:when=1");
    options.answer_queries = false;
    PtySession session(options);
    ASSERT_TRUE(wait_for_raw_mode(session));
    session.send("\x1b[?1u");
    ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, logo_screen); }));
    session.wait_until([] { return false; }, 1000);  // past the held wait
    session.send("\x03");
    EXPECT_EQ(session.wait_exit(), 255);
    EXPECT_EQ(session.output().find("\x1b[>1u"), std::string::npos) << escape_bytes(session.output());
    EXPECT_EQ(session.output().find("\x1b[<u"), std::string::npos);
}

// A terminal that never answers the start-up query holds up no end: one in
// the query's first 500 ms, the break or a completed run, comes at once.
struct EarlyEnd {
    const char* name;
    const char* keys;  // typed once the logo is on show
    int status;
};

void PrintTo(const EarlyEnd& e, std::ostream* out) { *out << e.name; }

class UnansweredQuery : public ::testing::TestWithParam<EarlyEnd> {};

TEST_P(UnansweredQuery, HoldsUpNoEnd) {
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    PtyOptions options;
    options.answer_queries = false;
    PtySession session(options);
    ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, logo_screen); }));
    const auto sent = Clock::now();
    ASSERT_LT(sent - started, std::chrono::milliseconds(250)) << "the logo came too late to tell";
    session.send(GetParam().keys);
    ASSERT_EQ(session.wait_exit(), GetParam().status);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
    EXPECT_LT(took, 200) << "the end waited for the query's answer";
}

INSTANTIATE_TEST_SUITE_P(KeyboardQuery, UnansweredQuery,
                         ::testing::Values(EarlyEnd{"Break", "\x03", 255},
                                           EarlyEnd{"CompletedRun", "  Q\r\x1b[21~", 0}),
                         [](const ::testing::TestParamInfo<EarlyEnd>& e) { return std::string(e.param.name); });

TEST(KittyKeyboard, TerminalWithoutItGetsNoneOfIt) {
    PtySession session;
    ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, logo_screen); }));
    session.send("\x03");
    EXPECT_EQ(session.wait_exit(), 255);
    EXPECT_EQ(session.output().find("\x1b[>1u"), std::string::npos);
    EXPECT_EQ(session.output().find("\x1b[<u"), std::string::npos);
}

}  // namespace
