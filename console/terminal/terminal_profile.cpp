// Which terminal is at the other end, from TERM, COLORTERM, LANG and the
// others: its character set, its colours, how it draws the control codes'
// glyphs and whether it sends doorway keys. Chosen once at the start, apart
// from the encoder and the decoder that it sets up.
#include "terminal_profile.h"

#include <cstring>
#include <initializer_list>

namespace {

bool equals(const char* a, const char* b) { return a && std::strcmp(a, b) == 0; }
bool starts_with(const char* a, const char* prefix) { return a && std::strncmp(a, prefix, std::strlen(prefix)) == 0; }

// The BBS clients of CTerm's kind, and a board's door that passes its output
// to such a client: code page 437 with doorway mode.
bool bbs_terminal(const char* term) {
    return equals(term, "syncterm") || equals(term, "cterm") || equals(term, "ansi-bbs");
}

// PC ANSI terminals: code page 437 and the PC ANSI driver's few functions.
bool pc_ansi_terminal(const char* term) { return equals(term, "ansi") || starts_with(term, "pcansi"); }

// Whether a locale name (language_territory.codeset@modifier) names code
// page 437 as its character set. Codeset names are compared as the C library
// compares them: letters and digits only, in any case (IBM437, ibm-437, CP437).
bool cp437_locale(const char* locale) {
    if (!locale) return false;
    const char* codeset = std::strchr(locale, '.');
    if (!codeset) return false;
    char normal[16];
    int length = 0;
    for (const char* c = codeset + 1; *c && *c != '@'; ++c) {
        char ch = *c;
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        const bool letter_or_digit = (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        if (!letter_or_digit) continue;
        if (length == static_cast<int>(sizeof normal) - 1) return false;
        normal[length++] = ch;
    }
    normal[length] = '\0';
    return std::strcmp(normal, "IBM437") == 0 || std::strcmp(normal, "CP437") == 0;
}

// Code page 437 bytes, with whatever else the terminal is.
void use_cp437(TerminalProfile& p) {
    p.encoder.charset = Charset::Cp437;
    p.encoder.control_glyphs = ControlGlyphs::LookAlike;
    p.decoder.charset = Charset::Cp437;
}

// What the two PC terminal kinds share: the PC's own blink and colours in
// the classic form, nothing of xterm's extensions.
void use_pc_terminal(TerminalProfile& p) {
    use_cp437(p);
    p.encoder.colours = ColourMode::Ansi16;
    p.encoder.native_blink = true;
    p.encoder.bright_by_bold = true;
    p.encoder.synchronized_update = false;
    p.encoder.cancel_control = false;
    p.cursor_style = false;  // the terminal's cursor is the PC's already
    p.keyboard_query = false;
}

}  // namespace

TerminalProfile choose_profile(const TerminalSettings& s) {
    TerminalProfile p;
    if (bbs_terminal(s.term)) {
        use_pc_terminal(p);
        p.encoder.control_glyphs = ControlGlyphs::Doorway;
        p.decoder.doorway = true;
        p.doorway = true;
        p.control_keys_as_bytes = true;
        return p;
    }
    if (pc_ansi_terminal(s.term)) {
        use_pc_terminal(p);
        p.encoder.background_erase = false;  // no ECH
        p.encoder.attribute_off_codes = false;
        p.encoder.column_row_moves = false;
        p.encoder.cursor_visibility = false;
        p.wrap = WrapControl::PcAnsi;
        p.bracketed_paste = false;
        return p;
    }
    if (equals(s.colorterm, "truecolor") || equals(s.colorterm, "24bit")) p.encoder.colours = ColourMode::Truecolor;
    // shellinabox's web terminal calls itself xterm but knows neither SGR
    // 90-97 nor 24-bit colours: bright foregrounds go as SGR 1 with 30-37.
    if (s.shellinabox) {
        p.encoder.colours = ColourMode::Ansi16;
        p.encoder.bright_by_bold = true;
    }
    if (equals(s.term, "linux")) {
        p.cursor_style = false;
        p.keyboard_query = false;
    }
    // GNU screen erases in the default colours unless told otherwise; tmux,
    // which may call itself screen too, erases in the current ones.
    if (starts_with(s.term, "screen") && std::strstr(s.term, "bce") == nullptr && !s.tmux)
        p.encoder.background_erase = false;
    // A code page 437 locale (a converter such as luit in between, or a
    // terminal set so): the bytes change, the control functions do not.
    if (cp437_locale(s.locale)) use_cp437(p);
    return p;
}

const char* character_type_locale(const char* lc_all, const char* lc_ctype, const char* lang) {
    for (const char* name : {lc_all, lc_ctype, lang})
        if (name && *name) return name;
    return nullptr;
}
