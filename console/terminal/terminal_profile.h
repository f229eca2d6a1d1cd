#pragma once
// What the terminal at the other end understands, as far as it changes the
// bytes sent and read. Chosen once at start from the terminal settings, then
// handed to the pure encoder and decoder and to the I/O layer around them.
#include <cstdint>

// How characters travel: UTF-8, or one byte each in code page 437.
enum class Charset : std::uint8_t { Utf8, Cp437 };

enum class ColourMode : std::uint8_t {
    Ansi16,     // the 16 colours of the terminal's palette
    Truecolor,  // the exact VGA palette as 24-bit colours
};

// How a glyph that stands on a control code (0x01-0x1F, 0x7F: arrows, the
// smiling face, notes) is drawn.
enum class ControlGlyphs : std::uint8_t {
    Unicode,    // UTF-8: the glyph's own character
    Doorway,    // code page 437 in doorway mode: NUL and the byte, shown literally
    LookAlike,  // code page 437 without such a means: a printable look-alike
};

// How auto-wrap is switched off and on again.
enum class WrapControl : std::uint8_t {
    Dec,     // CSI ? 7 l / h
    PcAnsi,  // CSI = 7 l / h, the PC ANSI driver's form
};

struct EncoderSettings {
    ColourMode colours = ColourMode::Ansi16;
    bool background_erase = true;  // erasing (ECH, ED) fills cells with the current background colour
    Charset charset = Charset::Utf8;
    ControlGlyphs control_glyphs = ControlGlyphs::Unicode;
    bool native_blink = false;        // SGR 5 blinks as the PC does: no blink drawn on a timer
    bool bright_by_bold = false;      // bright foregrounds as SGR 1 with 30-37, not 90-97
    bool attribute_off_codes = true;  // SGR 22 and 25 end bold and blink; else SGR 0 and all again
    bool synchronized_update = true;  // large frames framed as one synchronized update
    bool column_row_moves = true;     // CHA (CSI G) and VPA (CSI d)
    bool cursor_visibility = true;    // DECTCEM (CSI ? 25 l / h)
    bool cancel_control = true;       // CAN ends an unfinished sequence (PC terminals draw it as a glyph)
    // The terminal is exactly the page's size, so that a clear may paint all
    // of it in black; a larger one keeps its own colours outside the page.
    bool page_fills_terminal = false;
};

struct DecoderSettings {
    Charset charset = Charset::Utf8;
    bool doorway = false;  // NUL and a PC scan code is an extended key
};

struct TerminalProfile {
    EncoderSettings encoder;
    DecoderSettings decoder;
    WrapControl wrap = WrapControl::Dec;
    bool doorway = false;         // CSI = 255 h while running, l at every end
    bool cursor_style = true;     // DECSCUSR: the blinking underline while running
    bool keyboard_query = true;   // the kitty keyboard query and its mode
    bool bracketed_paste = true;  // CSI ? 2004 h / l
    // Ctrl-C, Ctrl-Z and Ctrl-\ reach the program as bytes, not as the tty's
    // signals: in doorway mode any byte may be the scan code after a NUL.
    bool control_keys_as_bytes = false;
};

// The settings this profile is chosen from, each null when not set.
struct TerminalSettings {
    const char* term = nullptr;         // TERM
    const char* colorterm = nullptr;    // COLORTERM
    const char* tmux = nullptr;         // TMUX
    const char* locale = nullptr;       // the character type locale's name: LC_ALL, else LC_CTYPE, else LANG
    const char* shellinabox = nullptr;  // SHELLINABOX_URL: the page of a shellinabox web terminal
};

TerminalProfile choose_profile(const TerminalSettings& settings);

// The locale that names the character type, by the rule setlocale follows:
// the first of LC_ALL, LC_CTYPE and LANG that is set and not empty.
const char* character_type_locale(const char* lc_all, const char* lc_ctype, const char* lang);
