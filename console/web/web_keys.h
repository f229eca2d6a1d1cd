#pragma once
// The browser's key events as PC key presses. Pure code: the page hands
// over a KeyboardEvent's key value and its modifiers, the backend's I/O
// layer (web_console.cpp) queues what comes out.
#include <cstdint>
#include <string_view>

#include "console_types.h"

enum WebModifier : unsigned {
    web_shift = 1,
    web_ctrl = 2,
    web_alt = 4,
    web_meta = 8,
    web_alt_graph = 16,  // AltGr, which some systems report as Ctrl and Alt too
};

enum class WebKeyAction : std::uint8_t {
    Ignored,       // not a key the program reads: left to the browser
    Key,           // a PC key press
    BreakRequest,  // Ctrl-C, Ctrl-Break (Pause)
};

struct WebKey {
    WebKeyAction action = WebKeyAction::Ignored;
    KeyEvent key{};
};

// The PC key of a key press, as the terminal would give it:
// - a character typed: its code page 437 byte (é gives 0x82); one the code
//   page lacks, or has only on a control code, is not read;
// - Enter 13, Backspace 8, Tab 9, Esc 27, Ctrl with a letter 1-26; Shift-Tab,
//   Alt with a letter or digit, Alt-Backspace and Alt-Enter their scan codes;
//   any other character typed with Alt, AltGr or Option (a Mac's Option-L,
//   "@") is that character, whatever the modifiers say;
// - the cursor and function keys (F1-F12, Home, End, PgUp, PgDn, Ins, Del,
//   the arrows, keypad 5 as "Clear") their scan code for the modifier that
//   counts (Alt, then Ctrl, then Shift);
// - Ctrl-C and Pause (Ctrl-Break) the break request.
// The browser's paste shortcuts (Ctrl-V, Ctrl-Shift-V) and everything with
// the Meta (Command, Windows) key stay the browser's: a paste arrives as
// text (pasted_key), and the system's own shortcuts keep working.
WebKey web_key(std::string_view key, unsigned modifiers);
