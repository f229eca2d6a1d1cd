// The screen encoder through libvterm, for every terminal profile: the first
// frame, every glyph and colour pair, random changes, the size of small
// updates, blank cells, the blink, repaints, bells, colours, the page's place
// and the code page 437 modes, each checked as the emulator shows the bytes.
#include "screen_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "cp437.h"
#include "screen_comparison.h"
#include "terminal_emulator.h"

namespace {

EmulatorOptions terminal_sized(int columns, int rows) {
    EmulatorOptions options;
    options.columns = columns;
    options.rows = rows;
    return options;
}

// A code page 437 terminal of the PC's kind: its bytes read through the code
// page 437 reader, SGR 1 as a bright foreground, SGR 5 blinking on its own.
EmulatorOptions terminal_for(const EncoderSettings& settings) {
    EmulatorOptions options;
    options.cp437_terminal = settings.charset == Charset::Cp437;
    return options;
}

// The terminal emulator that the encoder's bytes are fed into.
struct Emulator : TerminalEmulator {
    explicit Emulator(EmulatorOptions options = {}) : TerminalEmulator(options) {}
    Emulator(int columns, int rows) : TerminalEmulator(terminal_sized(columns, rows)) {}
    using TerminalEmulator::feed;
    void feed(const Frame& frame) { feed(std::string_view(frame.bytes, static_cast<std::size_t>(frame.length))); }
    bool look_alikes = false;  // glyphs on control codes come as their look-alikes
};

// The emulator shows the model exactly as sent: every cell's glyph and
// colours, and the cursor. Blinking cells show their glyph or a blank, as
// blink_visible says; on a PC terminal they show their glyph with the blink
// attribute, and bright foregrounds are bold.
::testing::AssertionResult shows_model(const Emulator& emulator, const ScreenModel& model, bool blink_visible) {
    ScreenImage shown = model.page;
    if (emulator.look_alikes) {
        for (int i = 0; i < screen_cells; ++i)
            if (shown.bytes[i * 2] != 0) shown.bytes[i * 2] = control_look_alike(shown.bytes[i * 2]);
    }
    ScreenCheck check;
    check.exact = true;
    check.blink = emulator.options().cp437_terminal ? BlinkShown::Attribute
                  : blink_visible                   ? BlinkShown::Glyph
                                                    : BlinkShown::Blank;
    check.reported = 5;
    const ScreenDifferences differences = compare_screen(emulator, shown, check);
    std::string report = differences.report;
    int faults = differences.count;
    if (emulator.cursor_x() != model.cursor_x || emulator.cursor_y() != model.cursor_y) {
        ++faults;
        report += "\n  cursor at " + std::to_string(emulator.cursor_x()) + "," + std::to_string(emulator.cursor_y()) +
                  ", want " + std::to_string(model.cursor_x) + "," + std::to_string(model.cursor_y);
    }
    if (faults == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << faults << " differences" << report;
}

void put_cell(ScreenModel& model, int x, int y, unsigned char code, unsigned char attribute) {
    model.page.bytes[cell_offset(x, y)] = code;
    model.page.bytes[cell_offset(x, y) + 1] = attribute;
}

void fill(ScreenModel& model, unsigned char code, unsigned char attribute) {
    for (int y = 1; y <= screen_rows; ++y)
        for (int x = 1; x <= screen_columns; ++x) put_cell(model, x, y, code, attribute);
}

// Every cell a different glyph in changing colours, some blinking: the
// costliest kind of page to paint.
ScreenModel busy_model(unsigned seed) {
    std::mt19937 random(seed);
    ScreenModel model;
    for (int y = 1; y <= screen_rows; ++y)
        for (int x = 1; x <= screen_columns; ++x)
            put_cell(model, x, y, static_cast<unsigned char>(random()), static_cast<unsigned char>(random()));
    model.cursor_x = 1;
    model.cursor_y = 1;
    return model;
}

// A page like the form: blank black rows, yellow labels, a box.
ScreenModel form_like_model() {
    ScreenModel model;
    fill(model, ' ', 0x07);
    for (int x = 2; x <= 79; ++x) {
        put_cell(model, x, 4, 0xCD, 0x09);
        put_cell(model, x, 18, 0xCD, 0x09);
    }
    const char* label = "NaMe";
    for (int row : {6, 13, 15}) {
        for (int i = 0; label[i]; ++i) put_cell(model, 7 + i, row, static_cast<unsigned char>(label[i]), 0x0B);
        put_cell(model, 13, row, '[', 0x0E);
        for (int x = 14; x < 74; ++x) put_cell(model, x, row, 0xFA, 0x08);
        put_cell(model, 74, row, ']', 0x0E);
    }
    model.cursor_x = 14;
    model.cursor_y = 6;
    return model;
}

struct Mode {
    const char* name;
    EncoderSettings settings;
};

void PrintTo(const Mode& mode, std::ostream* os) { *os << mode.name; }

// A terminal of exactly the page's size: clears paint all of it.
EncoderSettings filling_the_terminal(EncoderSettings settings) {
    settings.page_fills_terminal = true;
    return settings;
}

const Mode modes[] = {
    {"16 colours", {ColourMode::Ansi16, true}},
    {"24-bit colour", {ColourMode::Truecolor, true}},
    {"16 colours, no background erase", {ColourMode::Ansi16, false}},
    {"16 colours, page fills the terminal", filling_the_terminal({ColourMode::Ansi16, true})},
    {"24-bit colour, page fills the terminal", filling_the_terminal({ColourMode::Truecolor, true})},
    {"code page 437, doorway, CTerm", choose_profile({"syncterm", nullptr, nullptr, nullptr}).encoder},
    {"code page 437, PC ANSI", choose_profile({"ansi", nullptr, nullptr, nullptr}).encoder},
};

class Encoder : public ::testing::TestWithParam<Mode> {
protected:
    std::unique_ptr<Frame> frame = std::make_unique<Frame>();
    TerminalPicture picture;
    Emulator emulator{terminal_for(GetParam().settings)};

    void SetUp() override {
        const EncoderSettings& settings = GetParam().settings;
        emulator.look_alikes = settings.control_glyphs == ControlGlyphs::LookAlike;
        // Doorway mode is the I/O layer's to switch on, as it takes the terminal.
        if (settings.control_glyphs == ControlGlyphs::Doorway) emulator.feed(std::string("\x1b[=255h"));
    }

    // Encodes one frame, feeds it to the emulator, returns its length.
    int present(const ScreenModel& model, bool blink_visible = true) {
        frame->length = 0;
        encode_frame(picture, model, blink_visible, GetParam().settings, *frame);
        emulator.feed(*frame);
        return frame->length;
    }
    std::string bytes() const { return {frame->bytes, static_cast<std::size_t>(frame->length)}; }
};

TEST_P(Encoder, FirstFramePaintsTheWholePage) {
    const ScreenModel model = form_like_model();
    present(model);
    EXPECT_TRUE(shows_model(emulator, model, true));
}

TEST_P(Encoder, ShowsEveryCodePageGlyph) {
    ScreenModel model;
    fill(model, ' ', 0x07);
    for (int code = 0; code < 256; ++code)
        put_cell(model, 1 + code % 64, 1 + code / 64, static_cast<unsigned char>(code), 0x1F);
    present(model);
    EXPECT_TRUE(shows_model(emulator, model, true));
}

TEST_P(Encoder, ShowsEveryColourPair) {
    ScreenModel model;
    for (int attribute = 0; attribute < 256; ++attribute)
        put_cell(model, 1 + attribute % 80, 1 + attribute / 80, 'A', static_cast<unsigned char>(attribute));
    present(model);
    EXPECT_TRUE(shows_model(emulator, model, true));
}

// Random changes of every kind, one frame after each: the emulator always
// shows the model, whatever the encoder chose to send.
TEST_P(Encoder, FollowsAnySequenceOfChanges) {
    std::mt19937 random(7);
    ScreenModel model = form_like_model();
    present(model);
    for (int round = 0; round < 300; ++round) {
        const int kind = static_cast<int>(random() % 6);
        const int x = 1 + static_cast<int>(random() % 80), y = 1 + static_cast<int>(random() % 25);
        const auto attribute = static_cast<unsigned char>(random());
        switch (kind) {
            case 0:  // one cell
                put_cell(model, x, y, static_cast<unsigned char>(random()), attribute);
                break;
            case 1:  // a run of blanks in one colour
                for (int i = x; i <= 80 && i < x + static_cast<int>(random() % 40); ++i)
                    put_cell(model, i, y, ' ', attribute & 0x7F);
                break;
            case 2:  // scattered cells on a row
                for (int i = 0; i < 6; ++i)
                    put_cell(model, 1 + static_cast<int>(random() % 80), y, static_cast<unsigned char>('a' + i),
                             attribute);
                break;
            case 3:  // the whole page
                model = round % 2 ? busy_model(round) : form_like_model();
                break;
            case 4:  // the last column and the bottom row
                put_cell(model, 80, y, 'Z', attribute);
                put_cell(model, x, 25, 'z', attribute);
                break;
            default:  // only the cursor
                break;
        }
        model.cursor_x = 1 + static_cast<int>(random() % 80);
        model.cursor_y = 1 + static_cast<int>(random() % 25);
        const bool blink_visible = random() % 2;
        present(model, blink_visible);
        ASSERT_TRUE(shows_model(emulator, model, blink_visible)) << "round " << round;
    }
}

TEST_P(Encoder, NothingChangedSendsNothing) {
    const ScreenModel model = form_like_model();
    present(model);
    EXPECT_EQ(present(model), 0);
}

// What the user sees of a keystroke: one character echoed at the cursor.
TEST_P(Encoder, OneCharacterEchoIsAFewBytes) {
    ScreenModel model = form_like_model();
    model.cursor_x = 14;
    model.cursor_y = 6;
    present(model);
    put_cell(model, 14, 6, 'K', 0x0F);
    model.cursor_x = 15;
    const int length = present(model);
    EXPECT_TRUE(shows_model(emulator, model, true));
    // The glyph and one colour change; the cursor moves by itself.
    EXPECT_LE(length, GetParam().settings.colours == ColourMode::Truecolor ? 22 : 8)
        << ::testing::PrintToString(bytes());
    std::printf("[ measured ] %s: one-character echo %d bytes\n", GetParam().name, length);
    // The next character, in the same colours, is the glyph alone.
    put_cell(model, 15, 6, 'y', 0x0F);
    model.cursor_x = 16;
    EXPECT_EQ(present(model), 1);
}

// Leaving a field: its brackets steady again, the next field's blinking,
// the cursor on its input column. The costly case is the blink's blank
// phase, when all four bracket cells change on the terminal.
TEST_P(Encoder, FieldMoveIsSmall) {
    for (const bool blink_visible : {true, false}) {
        ScreenModel model = form_like_model();
        put_cell(model, 13, 6, '[', 0x8E);
        put_cell(model, 74, 6, ']', 0x8E);
        forget_picture(picture);
        present(model, blink_visible);
        put_cell(model, 13, 6, '[', 0x0E);
        put_cell(model, 74, 6, ']', 0x0E);
        put_cell(model, 13, 13, '[', 0x8E);
        put_cell(model, 74, 13, ']', 0x8E);
        model.cursor_x = 14;
        model.cursor_y = 13;
        const int length = present(model, blink_visible);
        EXPECT_TRUE(shows_model(emulator, model, blink_visible));
        // Four cells and the cursor: far below a redraw of even one row.
        EXPECT_LE(length, GetParam().settings.colours == ColourMode::Truecolor ? 60 : 40)
            << ::testing::PrintToString(bytes());
        std::printf("[ measured ] %s: field move %d bytes (%s phase) %s\n", GetParam().name, length,
                    blink_visible ? "glyph" : "blank", ::testing::PrintToString(bytes()).c_str());
    }
}

// A blank shows only its background, so the pen's foreground is left as it
// is for it; a glyph after it still gets its own colours. Each case starts
// from a yellow 'Y' at (12,5) just drawn (the pen yellow on black) and
// changes (12,5) and (13,5); `colour_changes` is every SGR the frame sends.
struct BlankCase {
    const char* name;
    unsigned char code, attribute;            // the new (12,5)
    unsigned char next_code, next_attribute;  // the new (13,5)
    bool blink_visible;
    std::vector<std::string> colour_changes;
};

void PrintTo(const BlankCase& c, std::ostream* os) { *os << c.name; }

const BlankCase blank_cases[] = {
    {"space on the pen's background", ' ', 0x07, ' ', 0x07, true, {}},
    {"0x00 on the pen's background", 0x00, 0x0C, ' ', 0x07, true, {}},
    {"0xFF on the pen's background", 0xFF, 0x09, ' ', 0x07, true, {}},
    {"space on another background", ' ', 0x47, ' ', 0x07, true, {"\x1b[41m"}},
    {"glyph in its own background colour", 'Q', 0x44, ' ', 0x07, true, {"\x1b[41m"}},
    {"blinking glyph in its dark phase", 'Z', 0x8C, ' ', 0x07, false, {}},
    {"blinking glyph in its shown phase", 'Z', 0x8C, ' ', 0x07, true, {"\x1b[91m"}},
    {"glyph after a blank keeps its own colour", ' ', 0x07, 'W', 0x07, true, {"\x1b[37m"}},
    {"glyph after a blank on another background", ' ', 0x17, 'W', 0x0B, true, {"\x1b[44m", "\x1b[96;40m"}},
    // Where the blank sets the background, it sets the next glyph's foreground in the same sequence.
    {"blank takes the foreground of the glyph after it", ' ', 0x17, 'W', 0x1B, true, {"\x1b[96;44m"}},
};

class BlankCells : public ::testing::TestWithParam<BlankCase> {};

TEST_P(BlankCells, ChangeThePenOnlyWhereTheBackgroundDiffers) {
    const BlankCase& c = GetParam();
    Emulator emulator;
    TerminalPicture picture;
    auto frame = std::make_unique<Frame>();
    ScreenModel model;
    fill(model, ' ', 0x07);
    put_cell(model, 12, 5, 'Y', 0x0E);
    model.cursor_x = 13;
    model.cursor_y = 5;
    encode_frame(picture, model, c.blink_visible, {}, *frame);
    emulator.feed(*frame);

    put_cell(model, 12, 5, c.code, c.attribute);
    put_cell(model, 13, 5, c.next_code, c.next_attribute);
    model.cursor_x = 14;
    frame->length = 0;
    encode_frame(picture, model, c.blink_visible, {}, *frame);
    emulator.feed(*frame);
    EXPECT_TRUE(shows_model(emulator, model, c.blink_visible));
    const std::string bytes(frame->bytes, static_cast<std::size_t>(frame->length));
    std::vector<std::string> changes;
    for (std::size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
        const std::size_t end = bytes.find_first_not_of("0123456789;", at + 2);
        if (end != std::string::npos && bytes[end] == 'm') changes.push_back(bytes.substr(at, end - at + 1));
    }
    EXPECT_EQ(changes, c.colour_changes) << ::testing::PrintToString(bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlankCells, ::testing::ValuesIn(blank_cases),
                         [](const ::testing::TestParamInfo<BlankCase>& blank) {
                             std::string name;
                             for (const char* p = blank.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

// The modes of terminals that do not blink on their own, where the program
// draws each phase of the blink.
std::vector<Mode> timed_blink_modes() {
    std::vector<Mode> timed;
    for (const Mode& mode : modes)
        if (!mode.settings.native_blink) timed.push_back(mode);
    return timed;
}

class TimedBlinkEncoder : public Encoder {};

TEST_P(TimedBlinkEncoder, BlinkPhaseRedrawsOnlyTheBlinkingCells) {
    ScreenModel model = form_like_model();
    put_cell(model, 13, 6, '[', 0x8E);
    put_cell(model, 74, 6, ']', 0x8E);
    present(model, true);
    const int off = present(model, false);
    EXPECT_TRUE(shows_model(emulator, model, false));
    EXPECT_EQ(emulator.cell(13, 6).glyph, U' ');
    const int on = present(model, true);
    EXPECT_TRUE(shows_model(emulator, model, true));
    EXPECT_EQ(emulator.cell(13, 6).glyph, U'[');
    EXPECT_LE(off, 40);
    EXPECT_LE(on, 40);
}

// A full paint of a page with no two cells alike, and of the form-like page.
TEST_P(Encoder, FullPaintOfABusyPage) {
    const ScreenModel busy = busy_model(1);
    const int busy_length = present(busy);
    EXPECT_TRUE(shows_model(emulator, busy, true));
    if (GetParam().settings.synchronized_update) {
        EXPECT_TRUE(bytes().starts_with("\x1b[?2026h")) << "a full paint is one synchronized update";
        EXPECT_TRUE(bytes().ends_with("\x1b[?2026l"));
    } else {
        EXPECT_EQ(bytes().find("\x1b[?2026"), std::string::npos);
    }
    forget_picture(picture);
    const int form_length = present(form_like_model());
    EXPECT_TRUE(shows_model(emulator, form_like_model(), true));
    std::printf("[ measured ] %s: full paint of a busy page %d bytes, of a form-like page %d bytes\n", GetParam().name,
                busy_length, form_length);
    // A redraw is what the small-frame bounds above are meant to catch.
    EXPECT_GT(form_length, 200);
}

TEST_P(Encoder, ForgottenPictureRepaintsOverAnything) {
    const ScreenModel model = form_like_model();
    present(model);
    emulator.feed("\x1b[0;1;5;7;31;42m\x1b[2J\x1b[10;10Hgarbage\x1b[3");  // even a sequence left open
    forget_picture(picture);
    present(model);
    EXPECT_TRUE(shows_model(emulator, model, true));
}

TEST_P(Encoder, RingsEachNewBell) {
    ScreenModel model = form_like_model();
    present(model);
    model.beeps += 2;
    present(model);
    const std::string sent = bytes();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), '\a'), 2);
    EXPECT_EQ(present(model), 0);
}

std::string mode_name(const ::testing::TestParamInfo<Mode>& mode) {
    std::string name;
    for (const char* c = mode.param.name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Colours, Encoder, ::testing::ValuesIn(modes), mode_name);
INSTANTIATE_TEST_SUITE_P(Colours, TimedBlinkEncoder, ::testing::ValuesIn(timed_blink_modes()), mode_name);

TEST(EncoderColours, PcBlackIsRealBlackNotTheDefault) {
    ScreenModel model;
    fill(model, ' ', 0x00);
    for (const ColourMode mode : {ColourMode::Ansi16, ColourMode::Truecolor}) {
        Emulator emulator;
        TerminalPicture picture;
        auto frame = std::make_unique<Frame>();
        encode_frame(picture, model, true, {mode, true}, *frame);
        emulator.feed(*frame);
        const VTermScreenCell c = emulator.vterm_cell(40, 12);
        EXPECT_FALSE(VTERM_COLOR_IS_DEFAULT_BG(&c.bg));
        EXPECT_EQ(pc_colour_of(c.bg, false), 0);
    }
}

TEST(EncoderColours, TrueColourUsesTheVgaPalette) {
    ScreenModel model;
    fill(model, 'x', 0x06);  // brown: the colour whose VGA value is not a plain mix
    Emulator emulator;
    TerminalPicture picture;
    auto frame = std::make_unique<Frame>();
    encode_frame(picture, model, true, {ColourMode::Truecolor, true}, *frame);
    emulator.feed(*frame);
    const VTermScreenCell c = emulator.vterm_cell(1, 1);
    ASSERT_TRUE(VTERM_COLOR_IS_RGB(&c.fg));
    EXPECT_EQ(c.fg.rgb.red, 0xAA);
    EXPECT_EQ(c.fg.rgb.green, 0x55);
    EXPECT_EQ(c.fg.rgb.blue, 0x00);
}

// The clear on a terminal of the page's size sets the VGA colours too: the
// glyphs drawn in the clear's colours after it show them, not the palette's.
TEST(EncoderColours, TrueColourClearUsesTheVgaPalette) {
    ScreenModel model;
    fill(model, 'x', 0x07);
    Emulator emulator;
    TerminalPicture picture;
    auto frame = std::make_unique<Frame>();
    encode_frame(picture, model, true, filling_the_terminal({ColourMode::Truecolor, true}), *frame);
    emulator.feed(*frame);
    for (const auto& [x, y] : {std::pair{1, 1}, {80, 25}}) {
        const VTermScreenCell c = emulator.vterm_cell(x, y);
        ASSERT_TRUE(VTERM_COLOR_IS_RGB(&c.fg) && VTERM_COLOR_IS_RGB(&c.bg)) << x << "," << y;
        EXPECT_EQ((std::array{c.fg.rgb.red, c.fg.rgb.green, c.fg.rgb.blue}),
                  (std::array<uint8_t, 3>{0xAA, 0xAA, 0xAA}));
        EXPECT_EQ((std::array{c.bg.rgb.red, c.bg.rgb.green, c.bg.rgb.blue}), (std::array<uint8_t, 3>{0, 0, 0}));
    }
}

// In a larger terminal the page is at the top left and the rest stays in
// the terminal's own colours.
// On a terminal of the page's size, a new page of mostly black blanks over a
// busy one is cleared in black first, and rows that end in blanks are erased
// to their end.
TEST(EncoderLayout, MostlyBlackPageOverABusyOneIsClearedFirst) {
    Emulator emulator;
    TerminalPicture picture;
    auto frame = std::make_unique<Frame>();
    EncoderSettings settings;
    settings.page_fills_terminal = true;
    encode_frame(picture, busy_model(7), true, settings, *frame);
    emulator.feed(*frame);
    ScreenModel model;
    fill(model, ' ', 0x07);
    for (int x = 30; x <= 50; ++x) put_cell(model, x, 12, 0xDB, 0x1F);
    model.cursor_x = 1;
    model.cursor_y = 23;
    frame->length = 0;
    encode_frame(picture, model, true, settings, *frame);
    emulator.feed(*frame);
    EXPECT_TRUE(shows_model(emulator, model, true));
    const std::string bytes(frame->bytes, static_cast<std::size_t>(frame->length));
    // The pen is known: the clear changes its background alone, and the cursor stays.
    EXPECT_TRUE(bytes.starts_with("\x1b[40m\x1b[2J")) << ::testing::PrintToString(bytes);
    EXPECT_LT(frame->length, 120) << ::testing::PrintToString(bytes);
}

// How a row's changes are sent, each case over a page of black blanks with
// the cursor at (1,1) and the pen light grey on black: the changed cells,
// then the cursor. `sent` is the whole frame.
struct RowCase {
    const char* name;
    std::vector<std::tuple<int, int, unsigned char, unsigned char>> before;  // x, y, code, attribute
    std::vector<std::tuple<int, int, unsigned char, unsigned char>> after;
    int cursor_x, cursor_y;
    std::string sent;
};

void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::tuple<int, int, unsigned char, unsigned char>> cells_of(int y, int first, const char* text,
                                                                         unsigned char attribute) {
    std::vector<std::tuple<int, int, unsigned char, unsigned char>> cells;
    for (int i = 0; text[i]; ++i) cells.emplace_back(first + i, y, static_cast<unsigned char>(text[i]), attribute);
    return cells;
}

const RowCase row_cases[] = {
    // CR finds column 1 for certain after the last column, where the cursor's column is not known.
    {"after the last column the next row starts with CR LF",
     {},
     {{80, 5, 'A', 0x07}, {1, 6, 'B', 0x07}},
     2,
     6,
     "\x1b[5;80HA\r\nB"},
    {"five blanks among glyphs are erased", cells_of(5, 1, "AAAAAAAAAA", 0x07), cells_of(5, 3, "     ", 0x07), 1, 1,
     "\x1b[5;3H\x1b[5X\x1b[H"},
    {"two blanks are written", cells_of(5, 1, "AAAAAAAAAA", 0x07), cells_of(5, 3, "  ", 0x07), 1, 1,
     "\x1b[5;3H  \x1b[H"},
    // Writing the two unchanged cells again is shorter than any cursor sequence.
    {"a short gap is written over", {}, {{10, 5, 'A', 0x07}, {13, 5, 'B', 0x07}}, 14, 5, "\x1b[5;10HA  B"},
    {"a long gap is moved over", {}, {{10, 5, 'A', 0x07}, {30, 5, 'B', 0x07}}, 31, 5, "\x1b[5;10HA\x1b[19CB"},
};

class RowChanges : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowChanges, AreSentTheShortestWay) {
    const RowCase& c = GetParam();
    Emulator emulator;
    TerminalPicture picture;
    auto frame = std::make_unique<Frame>();
    const EncoderSettings settings = filling_the_terminal({});
    ScreenModel model;
    fill(model, ' ', 0x07);
    for (const auto& [x, y, code, attribute] : c.before) put_cell(model, x, y, code, attribute);
    model.cursor_x = 1;
    model.cursor_y = 1;
    encode_frame(picture, model, true, settings, *frame);
    emulator.feed(*frame);

    for (const auto& [x, y, code, attribute] : c.after) put_cell(model, x, y, code, attribute);
    model.cursor_x = c.cursor_x;
    model.cursor_y = c.cursor_y;
    frame->length = 0;
    encode_frame(picture, model, true, settings, *frame);
    emulator.feed(*frame);
    EXPECT_TRUE(shows_model(emulator, model, true));
    EXPECT_EQ(std::string(frame->bytes, static_cast<std::size_t>(frame->length)), c.sent);
}

INSTANTIATE_TEST_SUITE_P(Cases, RowChanges, ::testing::ValuesIn(row_cases),
                         [](const ::testing::TestParamInfo<RowCase>& row) {
                             std::string name;
                             for (const char* p = row.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

// A page of mostly blue blanks on a terminal of its size is cleared in blue
// first, so that its blanks cost nothing; a page of black blanks in black.
TEST(EncoderLayout, FirstPageIsClearedInTheColourOfMostOfItsBlanks) {
    for (const int background : {0x10, 0x00}) {
        Emulator emulator;
        TerminalPicture picture;
        auto frame = std::make_unique<Frame>();
        ScreenModel model;
        fill(model, ' ', static_cast<unsigned char>(background | 0x07));
        for (int x = 1; x <= 80; ++x) put_cell(model, x, 3, ' ', 0x07);  // one row of black blanks
        for (int x = 30; x <= 50; ++x) put_cell(model, x, 12, 'K', static_cast<unsigned char>(background | 0x0E));
        model.cursor_x = 1;
        model.cursor_y = 25;
        encode_frame(picture, model, true, filling_the_terminal({}), *frame);
        emulator.feed(*frame);
        EXPECT_TRUE(shows_model(emulator, model, true));
        const std::string bytes(frame->bytes, static_cast<std::size_t>(frame->length));
        const std::string clear = std::string("\x18\x1b[0;37;") + (background ? "44" : "40") + "m\x1b[H\x1b[2J";
        EXPECT_TRUE(bytes.starts_with(clear)) << ::testing::PrintToString(bytes);
        EXPECT_LT(frame->length, 80) << ::testing::PrintToString(bytes);
    }
}

TEST(EncoderLayout, LargerTerminalKeepsThePageTopLeft) {
    Emulator emulator(100, 30);
    emulator.feed("\x1b[44m\x1b[2J");  // whatever was there before
    const ScreenModel model = form_like_model();
    TerminalPicture picture;
    auto frame = std::make_unique<Frame>();
    encode_frame(picture, model, true, {}, *frame);
    emulator.feed(*frame);
    EXPECT_TRUE(shows_model(emulator, model, true));
    for (const auto& [x, y] : {std::pair{81, 1}, {100, 25}, {1, 26}, {100, 30}}) {
        const VTermScreenCell c = emulator.vterm_cell(x, y);
        EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&c.bg)) << x << "," << y;
        EXPECT_EQ(emulator.cell(x, y).glyph, U' ');
    }
}

// The row's text without its trailing blanks.
std::string row_text(const Emulator& emulator, int y) {
    std::string text = emulator.row_text(y);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

TEST(SizeNotice, SaysWhatSizeIsNeededWithinTheSmallTerminal) {
    for (const auto& [columns, rows] : {std::pair{60, 20}, {20, 6}, {79, 25}, {80, 10}}) {
        Emulator emulator(columns, rows);
        TerminalPicture picture;
        auto frame = std::make_unique<Frame>();
        encode_frame(picture, form_like_model(), true, {}, *frame);
        emulator.feed(*frame);
        frame->length = 0;
        encode_size_notice(picture, lay_out_size_notice(columns, rows), EncoderSettings{}, *frame);
        emulator.feed(*frame);
        std::string all;
        for (int y = 1; y <= rows; ++y) all += row_text(emulator, y) + " ";
        EXPECT_NE(all.find("80 \xC3\x97 25"), std::string::npos) << all;
        EXPECT_NE(all.find(std::to_string(columns) + " \xC3\x97 " + std::to_string(rows)), std::string::npos) << all;
        EXPECT_EQ(all.find("NaMe"), std::string::npos) << "the page is cleared away";
        // Back to a page: painted whole again, cursor shown.
        frame->length = 0;
        encode_frame(picture, form_like_model(), true, {}, *frame);
        EXPECT_TRUE(std::string(frame->bytes, frame->length).find("\x1b[2J") != std::string::npos);
        EXPECT_TRUE(std::string(frame->bytes, frame->length).find("\x1b[?25h") != std::string::npos);
    }
}

}  // namespace

namespace {

// What a code page 437 frame may hold: no UTF-8, no byte that such a
// terminal would act on or draw but was not meant to, and only the control
// functions the terminal knows.
TEST(Cp437Encoder, FramesHoldOnlyWhatThePcTerminalKnows) {
    struct Case {
        const char* term;
        std::vector<std::string> allowed_finals;  // CSI finals
    };
    const Case cases[] = {
        {"syncterm", {"m", "H", "A", "B", "C", "D", "G", "d", "X", "J", "h"}},
        {"ansi", {"m", "H", "A", "B", "C", "D", "J"}},
    };
    for (const Case& c : cases) {
        const EncoderSettings settings = choose_profile({c.term, nullptr, nullptr, nullptr}).encoder;
        auto frame = std::make_unique<Frame>();
        TerminalPicture picture;
        for (unsigned seed = 1; seed <= 3; ++seed) {
            encode_frame(picture, busy_model(seed), seed % 2 == 0, settings, *frame);
            encode_frame(picture, form_like_model(), true, settings, *frame);
        }
        ASSERT_FALSE(frame->overflowed);
        const std::string bytes(frame->bytes, static_cast<std::size_t>(frame->length));
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            if (b == 0x1B) {
                ASSERT_EQ(bytes[i + 1], '[') << c.term << ": only CSI sequences";
                std::size_t end = i + 2;
                while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E)) ++end;
                const std::string final(1, bytes[end]);
                const std::string sequence = bytes.substr(i, end - i + 1);
                EXPECT_NE(std::find(c.allowed_finals.begin(), c.allowed_finals.end(), final), c.allowed_finals.end())
                    << c.term << ": " << ::testing::PrintToString(sequence);
                EXPECT_EQ(sequence.find('?'), std::string::npos)
                    << c.term << ": " << ::testing::PrintToString(sequence);
                if (final == "m") {
                    for (const char* form : {"9", "38", "48", "10"})
                        EXPECT_EQ(sequence.find(std::string(";") + form), std::string::npos)
                            << c.term << ": classic colours only, " << ::testing::PrintToString(sequence);
                }
                i = end;
            } else if (b == 0) {
                ASSERT_EQ(settings.control_glyphs, ControlGlyphs::Doorway)
                    << c.term << ": NUL only as a doorway literal";
                ++i;  // the literal byte
            } else if (b < 0x20) {
                EXPECT_TRUE(b == '\r' || b == '\n' || b == '\b' || b == '\a')
                    << c.term << ": control byte " << static_cast<int>(b) << " at " << i;
            }
        }
        EXPECT_GT(bytes.size(), 4000u) << c.term << ": whole pages were painted";
    }
}

TEST(Cp437Encoder, ClassicPenSwitchesAttributesOff) {
    struct Case {
        const char* term;
        unsigned char from, to;
        const char* expected;
    };
    const Case cases[] = {
        {"syncterm", 0x0F, 0x07, "\x1b[22;37m"}, {"syncterm", 0x8E, 0x0E, "\x1b[25m"},
        {"syncterm", 0x0E, 0x8E, "\x1b[5m"},     {"syncterm", 0x07, 0x1F, "\x1b[1;44m"},
        {"ansi", 0x0F, 0x07, "\x1b[0;37;40m"},   {"ansi", 0x8E, 0x0E, "\x1b[0;1;33;40m"},
        {"ansi", 0x0E, 0x8E, "\x1b[5m"},
    };
    for (const Case& c : cases) {
        const EncoderSettings settings = choose_profile({c.term, nullptr, nullptr, nullptr}).encoder;
        auto frame = std::make_unique<Frame>();
        TerminalPicture picture;
        ScreenModel model;
        fill(model, ' ', 0x00);
        put_cell(model, 1, 1, 'A', c.from);
        put_cell(model, 2, 1, 'B', c.to);
        model.cursor_x = 3;
        model.cursor_y = 1;
        encode_frame(picture, model, true, settings, *frame);
        const std::string bytes(frame->bytes, static_cast<std::size_t>(frame->length));
        const std::size_t a = bytes.find('A');
        ASSERT_NE(a, std::string::npos);
        EXPECT_EQ(bytes.substr(a + 1, bytes.find('B') - a - 1), c.expected)
            << c.term << " " << std::hex << int(c.from) << " to " << int(c.to);
    }
}

}  // namespace
