// The program on code page 437 terminals: a BBS client of CTerm's kind
// (TERM=syncterm, or a board's door with TERM=ansi-bbs) and a PC ANSI
// terminal (TERM=ansi), its output read as such a terminal reads it.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "key_decoder.h"

#include "fields.h"
#include "pty_session.h"
#include "screens.h"

namespace {

const std::string nul_down("\0\x50", 2);
const std::string nul_up("\0\x48", 2);
const std::string nul_f10("\0\x44", 2);

// Waits until the terminal shows the image (the form with the handle's
// brackets highlighted, say) with the cursor at x, y.
::testing::AssertionResult shows(PtySession& session, const ScreenImage& image, int x, int y) {
    if (session.wait_until([&] { return screen_matches(session, image) && cursor_at(session, x, y); }))
        return ::testing::AssertionSuccess();
    const ::testing::AssertionResult cells = screen_matches(session, image);
    if (!cells) return cells;
    return ::testing::AssertionFailure() << "cursor at " << session.cursor_x() << "," << session.cursor_y();
}

// The output holds no UTF-8 form of the page's glyphs: box drawing, shades
// and blocks (U+2500-U+25FF) all start with the bytes E2 94-97.
::testing::AssertionResult holds_no_utf8(const std::string& bytes) {
    for (std::size_t i = 0; i + 2 < bytes.size(); ++i) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const auto next = static_cast<unsigned char>(bytes[i + 1]);
        const auto last = static_cast<unsigned char>(bytes[i + 2]);
        if (lead == 0xE2 && next >= 0x94 && next <= 0x97 && (last & 0xC0) == 0x80)
            return ::testing::AssertionFailure() << "UTF-8 at byte " << i;
    }
    return ::testing::AssertionSuccess();
}

// Every cell that blinks in the image is shown with the terminal's own blink
// attribute and its glyph, and no other cell blinks.
::testing::AssertionResult blinks_natively(const PtySession& session, const ScreenImage& image) {
    for (int y = 1; y <= screen_rows; ++y)
        for (int x = 1; x <= screen_columns; ++x) {
            const unsigned char code = image.bytes[cell_offset(x, y)];
            const unsigned char attribute = image.bytes[cell_offset(x, y) + 1];
            const bool visible =
                code != 0 && code != ' ' && code != 0xFF && (attribute & 0x0F) != ((attribute >> 4) & 7);
            const TermCell c = session.cell(x, y);
            if (visible && bool(attribute & 0x80) != c.blink)
                return ::testing::AssertionFailure() << "column " << x << ", row " << y << ": blink " << c.blink;
            if ((attribute & 0x80) && visible && c.glyph == U' ')
                return ::testing::AssertionFailure() << "column " << x << ", row " << y << " blanked";
        }
    return ::testing::AssertionSuccess();
}

class BbsTerminal : public ::testing::TestWithParam<const char*> {
protected:
    PtyOptions options() const {
        PtyOptions o;
        o.environment = {std::string("TERM=") + GetParam()};
        o.cp437_terminal = true;
        return o;
    }
};

// The four screens, each its image cell by cell, blinking by the terminal's
// own SGR 5, and doorway keys driving the form to F10.
TEST_P(BbsTerminal, ScreensAreTheirImagesAndDoorwayKeysDriveTheForm) {
    PtySession session(options());
    ASSERT_TRUE(shows(session, logo_screen, 1, 1)) << "logo";
    EXPECT_TRUE(session.doorway()) << "doorway mode is on while running";
    EXPECT_TRUE(blinks_natively(session, logo_screen));
    // The terminal blinks: nothing is sent while no key comes.
    const std::size_t before = session.output().size();
    session.settle(700, 1500);
    EXPECT_EQ(session.output().size(), before) << "idle output";

    session.send(nul_down);  // an extended key ends a pause too
    ASSERT_TRUE(shows(session, instructions_screen, 1, 1)) << "instructions";
    session.send(" ");
    const ScreenImage form = form_at_first_visit();
    ASSERT_TRUE(shows(session, form, field_specs[handle_field].input_column, field_specs[handle_field].row)) << "form";
    EXPECT_TRUE(blinks_natively(session, form));
    // The arrows on the bottom row stand on control codes: drawn as doorway literals.
    EXPECT_EQ(session.cell(18, 25).glyph, U'↓');
    EXPECT_EQ(session.cell(31, 25).glyph, U'↑');

    session.send(nul_down);
    ASSERT_TRUE(
        session.wait_until([&] { return cursor_at(session, field_specs[1].input_column, field_specs[1].row); }));
    session.send(nul_up);
    ASSERT_TRUE(session.wait_until(
        [&] { return cursor_at(session, field_specs[handle_field].input_column, field_specs[handle_field].row); }));
    session.send(std::string("\0\x02", 2));  // no PC key: swallowed, never typed
    session.send(nul_f10);
    ASSERT_TRUE(shows(session, closing_screen, 1, 23)) << "closing";
    EXPECT_EQ(session.wait_exit(), 0);
    EXPECT_FALSE(session.doorway()) << "doorway mode is off again at the end";
    EXPECT_TRUE(holds_no_utf8(session.output()));
    EXPECT_EQ(session.output().find("\x1b[?2026"), std::string::npos) << "no synchronized update";
    EXPECT_EQ(session.output().find("\x1b[?u"), std::string::npos) << "no kitty query";
    EXPECT_EQ(session.output().find("\x1b[3 q"), std::string::npos) << "no cursor style";
    EXPECT_NE(session.output().find("\x1b[?7l"), std::string::npos) << "auto-wrap off";
    EXPECT_NE(session.output().rfind("\x1b[?7h"), std::string::npos) << "auto-wrap on again";
    const std::string file = read_file_bytes(session.directory() + "/--.app");
    EXPECT_FALSE(file.empty());
}

// Code page 437 bytes typed into the handle reach the file and its name.
TEST_P(BbsTerminal, TypedCodePageBytesReachTheFileAndItsName) {
    PtySession session(options());
    reach_form(session);
    session.send("Bj\x94rk\r");
    ASSERT_TRUE(
        session.wait_until([&] { return cursor_at(session, field_specs[1].input_column, field_specs[1].row); }));
    EXPECT_EQ(session.cell(16, 6).glyph, U'ö') << "the echo";
    session.send(nul_f10);
    EXPECT_EQ(session.wait_exit(), 0);
    const std::string file = read_file_bytes(session.directory() + "/Bj\xC3\xB6rk.app");
    EXPECT_NE(file.find("Bj\x94rk"), std::string::npos) << escape_bytes(file.substr(0, 200));
}

// Ctrl-C ends the run with 255, doorway mode and everything else given back.
TEST_P(BbsTerminal, BreakGivesEverythingBack) {
    PtySession session(options());
    reach_form(session);
    session.send("\x03");
    EXPECT_EQ(session.wait_exit(), 255);
    EXPECT_FALSE(session.doorway());
    EXPECT_EQ(session.modes().c_lflag & ICANON, session.initial_modes().c_lflag & ICANON);
}

// The second byte of a doorway key may be the byte of Ctrl-C, Ctrl-Z or
// Ctrl-backslash (Alt-Enter is NUL 0x1C): a key, never a signal. Ctrl-Z and
// Ctrl-backslash typed alone are plain keys (a board's door has no job
// control); Ctrl-C alone is still the break request.
TEST_P(BbsTerminal, DoorwayKeysAreNoSignals) {
    PtySession session(options());
    reach_form(session);
    const FieldSpec& handle_spec = field_specs[handle_field];
    session.send(std::string("\0\x1c\0\x03\0\x1aZ", 7));
    ASSERT_TRUE(session.wait_until([&] {
        return session.cell(handle_spec.input_column, handle_spec.row).glyph == U'Z';
    })) << "running: "
        << session.running();
    session.send("\x1a\x1cq\r");
    ASSERT_TRUE(session.wait_until([&] { return cursor_at(session, field_specs[1].input_column, field_specs[1].row); }))
        << "running: " << session.running();
    EXPECT_TRUE(session.doorway()) << "the run was suspended";
    session.settle();
    const int x = session.cursor_x(), y = session.cursor_y();
    session.send("\x03");
    EXPECT_EQ(session.wait_exit(), 255);
    // The shell's line below the page scrolled the page up one row.
    EXPECT_EQ(session.cell(x, y - 1).glyph, U'^');
    EXPECT_EQ(session.cell(x + 1, y - 1).glyph, U'C');
    EXPECT_FALSE(session.doorway());
    EXPECT_EQ(session.modes().c_lflag & ISIG, session.initial_modes().c_lflag & ISIG) << "signals given back";
}

// Ctrl-C after a paste whose end mark has not come (yet, or ever) is the
// break at once, as the tty's signal is in the other modes: the run ends
// with 255 before the paste's own wait has passed, and the keys typed after
// it are no pasted text.
TEST_P(BbsTerminal, BreakAfterAnUnfinishedPasteEndsTheRunAtOnce) {
    PtySession session(options());
    reach_form(session);
    const FieldSpec& handle_spec = field_specs[handle_field];
    session.send("\x1b[200~abc");
    ASSERT_TRUE(session.wait_until([&] { return cursor_at(session, handle_spec.input_column + 3, handle_spec.row); }));
    session.settle();
    const auto sent = std::chrono::steady_clock::now();
    session.send("\x03xyz");
    ASSERT_EQ(session.wait_exit(1000), 255) << "the break was lost";
    const auto took = std::chrono::steady_clock::now() - sent;
    EXPECT_LT(took, std::chrono::milliseconds(paste_idle_ms)) << "the break waited for the paste to time out";
    // The page scrolled up one row for the line below it: "abc^C" and the
    // field's filler, no "xyz".
    std::u32string shown;
    for (int x = handle_spec.input_column; x < handle_spec.input_column + 6; ++x)
        shown += session.cell(x, handle_spec.row - 1).glyph;
    EXPECT_EQ(shown, U"abc^C\u2261");
}

// Ctrl-C right after the start of a string that a terminal answers with
// (device control, an operating system command, start of string, privacy
// message, application program command), before its end: the string ends
// and the run with it, at once, on the first Ctrl-C.
TEST_P(BbsTerminal, BreakAfterAnUnfinishedStringEndsTheRunAtOnce) {
    for (const char* string_start : {"\x1bP1$r", "\x1b]11;", "\x1bX", "\x1b^", "\x1b_"}) {
        PtySession session(options());
        reach_form(session);
        session.send(std::string(string_start) + "\x03");
        EXPECT_EQ(session.wait_exit(1000), 255) << "the break was swallowed after " << string_start + 1;
    }
}

// A NUL alone is swallowed once the short wait after it has passed: the key
// typed next is itself, not the NUL's scan code ('H' would be Up).
TEST_P(BbsTerminal, LoneNulIsSwallowed) {
    PtySession session(options());
    reach_form(session);
    session.send(std::string(1, '\0'));
    session.settle();
    session.send("H\r");
    ASSERT_TRUE(
        session.wait_until([&] { return cursor_at(session, field_specs[1].input_column, field_specs[1].row); }));
    session.send(nul_f10);
    EXPECT_EQ(session.wait_exit(), 0);
    const std::string file = read_file_bytes(session.directory() + "/H.app");
    EXPECT_NE(file.find("HaNDLe : H\r\n"), std::string::npos) << escape_bytes(file.substr(0, 200));
}

INSTANTIATE_TEST_SUITE_P(Terms, BbsTerminal, ::testing::Values("syncterm", "cterm", "ansi-bbs"), [](const auto& name) {
    std::string text = name.param;
    for (char& c : text)
        if (c == '-') c = '_';
    return text;
});

// A PC ANSI terminal: no doorway mode, so the glyphs on control codes come as
// printable look-alikes; every other cell is its image, keys as ANSI sequences.
TEST(PcAnsiTerminal, ScreensWithLookAlikesForControlCodeGlyphs) {
    PtyOptions options;
    options.environment = {"TERM=ansi"};
    options.cp437_terminal = true;
    PtySession session(options);
    ASSERT_TRUE(shows(session, logo_screen, 1, 1));
    session.send(" ");
    ASSERT_TRUE(shows(session, instructions_screen, 1, 1));
    session.send(" ");
    const std::vector<std::pair<int, int>> arrows = {{18, 25}, {31, 25}};
    ASSERT_TRUE(session.wait_until([&] {
        return screen_matches_except(session, form_at_first_visit(), arrows) &&
               cursor_at(session, field_specs[handle_field].input_column, field_specs[handle_field].row);
    }));
    EXPECT_EQ(session.cell(18, 25).glyph, U'v');
    EXPECT_EQ(session.cell(31, 25).glyph, U'^');
    session.send("\x1b[21~");
    ASSERT_TRUE(shows(session, closing_screen, 1, 23));
    EXPECT_EQ(session.wait_exit(), 0);
    const std::string& out = session.output();
    EXPECT_EQ(out.find('\0'), std::string::npos) << "no NUL without doorway mode";
    for (const char* absent : {"\x1b[?", "\x1b[=255", "\x18"})
        EXPECT_EQ(out.find(absent), std::string::npos) << escape_bytes(absent);
    EXPECT_NE(out.find("\x1b[=7l"), std::string::npos);
    EXPECT_NE(out.rfind("\x1b[=7h"), std::string::npos);
}

}  // namespace
