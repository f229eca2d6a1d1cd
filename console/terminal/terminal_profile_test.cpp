// The terminal profile chosen from TERM, COLORTERM and the locale, as a table
// of terminals, and the locale's name read as setlocale reads it.
#include "terminal_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The profile in the few terms that tell the kinds apart.
std::string summary(const TerminalProfile& p) {
    // Each property that differs from a plain UTF-8 terminal adds one word with its own leading
    // space, so the words come out in the order of these lines. An expected string must list them
    // in that same order, or the comparison fails though the profile is right.
    std::string s = p.encoder.charset == Charset::Cp437 ? "cp437" : "utf8";
    if (p.doorway) s += " doorway";
    if (p.encoder.control_glyphs == ControlGlyphs::LookAlike) s += " look-alikes";
    if (p.encoder.native_blink) s += " sgr-blink";
    if (p.encoder.bright_by_bold) s += " bold-bright";
    if (p.encoder.colours == ColourMode::Truecolor) s += " truecolor";
    if (!p.encoder.synchronized_update) s += " no-sync";
    if (!p.keyboard_query) s += " no-query";
    if (!p.cursor_style) s += " no-cursor-style";
    if (!p.encoder.background_erase) s += " no-erase";
    if (!p.encoder.column_row_moves) s += " cup-only";
    if (p.wrap == WrapControl::PcAnsi) s += " pc-wrap";
    if (p.control_keys_as_bytes) s += " control-bytes";
    // The encoder and decoder are set up separately but must agree, or keys would be read under
    // other rules than the output is sent. No expected string holds these two capitalised words,
    // so a profile that sets only one side fails its row.
    if (p.decoder.doorway != p.doorway) s += " DECODER-DIFFERS";
    if (p.decoder.charset != p.encoder.charset) s += " CHARSET-DIFFERS";
    return s;
}

// Rows fill the settings by position: TERM, COLORTERM, TMUX, locale, then the shellinabox page.
// Values left off at the end keep their null default, so a new member belongs at the end of
// TerminalSettings, or the existing rows shift.
struct ProfileCase {
    TerminalSettings settings;
    const char* expected;
};

TEST(TerminalProfile, ChosenFromTermAndLocale) {
    // No look-alikes here: use_pc_terminal sets them first, then choose_profile replaces them with
    // the doorway glyphs. It returns before COLORTERM and the locale are read, so rows with either
    // still expect this string.
    const char* bbs = "cp437 doorway sgr-blink bold-bright no-sync no-query no-cursor-style control-bytes";
    const char* pc_ansi =
        "cp437 look-alikes sgr-blink bold-bright no-sync no-query no-cursor-style no-erase cup-only pc-wrap";
    // Several rows pin the order of steps in choose_profile. With truecolor and a shellinabox
    // page, COLORTERM first selects 24-bit colours and the page then sets them back to 16, hence
    // no truecolor word.
    const std::vector<ProfileCase> cases = {
        {{"xterm-256color", nullptr, nullptr, "en_US.UTF-8"}, "utf8"},
        {{nullptr, nullptr, nullptr, nullptr}, "utf8"},
        {{"xterm-256color", "truecolor", nullptr, "en_US.UTF-8"}, "utf8 truecolor"},
        {{"xterm", "24bit", nullptr, nullptr}, "utf8 truecolor"},
        {{"linux", nullptr, nullptr, "en_US.UTF-8"}, "utf8 no-query no-cursor-style"},
        {{"screen", nullptr, nullptr, nullptr}, "utf8 no-erase"},
        {{"screen-256color", nullptr, "/tmp/tmux-0/default,1,0", nullptr}, "utf8"},
        {{"screen.xterm-256color-bce", nullptr, nullptr, nullptr}, "utf8"},
        {{"syncterm", nullptr, nullptr, "en_US.UTF-8"}, bbs},
        {{"cterm", nullptr, nullptr, nullptr}, bbs},
        {{"ansi-bbs", nullptr, nullptr, "C"}, bbs},
        // The BBS terminals keep their classic 16 colours whatever COLORTERM says.
        {{"syncterm", "truecolor", nullptr, nullptr}, bbs},
        {{"ansi", nullptr, nullptr, "en_US.UTF-8"}, pc_ansi},
        {{"pcansi", nullptr, nullptr, nullptr}, pc_ansi},
        {{"pcansi-25-m", nullptr, nullptr, nullptr}, pc_ansi},
        // A code page 437 locale: the bytes change, the terminal's functions stay.
        {{"xterm-256color", nullptr, nullptr, "en_US.IBM437"}, "cp437 look-alikes"},
        {{"xterm-256color", "truecolor", nullptr, "de_DE.cp437@euro"}, "cp437 look-alikes truecolor"},
        {{"linux", nullptr, nullptr, "C.ibm-437"}, "cp437 look-alikes no-query no-cursor-style"},
        // Names that only resemble them.
        {{"ansi-m", nullptr, nullptr, nullptr}, "utf8"},
        {{"xterm-ansi", nullptr, nullptr, nullptr}, "utf8"},
        {{"xterm", nullptr, nullptr, "en_US.IBM4370"}, "utf8"},
        {{"xterm", nullptr, nullptr, "IBM437"}, "utf8"},  // a language, not a codeset
        {{"xterm", nullptr, nullptr, "de_DE.ISO-8859-1"}, "utf8"},
        // shellinabox's page: xterm's functions, bright colours by SGR 1.
        {{"xterm", nullptr, nullptr, nullptr, "http://localhost:4200/"}, "utf8 bold-bright"},
        {{"xterm", "truecolor", nullptr, nullptr, "http://localhost:4200/"}, "utf8 bold-bright"},
        {{"xterm", nullptr, nullptr, "C.IBM437", "http://localhost:4200/"}, "cp437 look-alikes bold-bright"},
    };
    for (const ProfileCase& c : cases) {
        // Compared by content, as summary returns a std::string. A failed row does not stop the
        // loop, so one run reports every row that differs.
        EXPECT_EQ(summary(choose_profile(c.settings)), c.expected)
            << "TERM=" << (c.settings.term ? c.settings.term : "(unset)")
            << " COLORTERM=" << (c.settings.colorterm ? c.settings.colorterm : "(unset)") << " locale "
            << (c.settings.locale ? c.settings.locale : "(none)");
    }
}

TEST(TerminalProfile, LocaleNamedAsSetlocaleReadsIt) {
    EXPECT_STREQ(character_type_locale("C.IBM437", "en_US.UTF-8", "de_DE.UTF-8"), "C.IBM437");
    EXPECT_STREQ(character_type_locale("", "en_US.IBM437", "de_DE.UTF-8"), "en_US.IBM437");
    EXPECT_STREQ(character_type_locale(nullptr, "", "de_DE.UTF-8"), "de_DE.UTF-8");
    // With no usable name the result is a null pointer, hence EXPECT_EQ and not a string
    // comparison. cp437_locale takes null as no code page 437, so the character set stays as the
    // terminal's kind left it.
    EXPECT_EQ(character_type_locale(nullptr, nullptr, ""), nullptr);
}

}  // namespace
