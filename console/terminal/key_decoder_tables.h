#pragma once
// The key decoder's tables: which terminal sequence, final byte or code is
// which PC key, each found by the look-up below it. Only key_decoder.cpp
// uses them.
#include <cstdint>

#include "key_decoder.h"
#include "pc_keys.h"

// Modifier bits as terminals report them (the parameter minus one).
constexpr int modifier_shift = 1;
constexpr int modifier_alt = 2;
constexpr int modifier_ctrl = 4;
constexpr int modifier_super = 8;
constexpr int modifier_hyper = 16;
constexpr int modifier_meta = 32;
constexpr int modifier_locks = 64 | 128;  // Caps Lock and Num Lock: no meaning here

// The kitty protocol's private-use codes: its keypad keys and the keys the
// PC lacks.
constexpr int kitty_private_first = 57344;
constexpr int kitty_private_last = 63743;

// The kitty protocol's keypad keys: those that type a character, then those
// that are cursor keys (which the PC keypad is with Num Lock off).
struct KittyKeypadKey {
    int code;
    unsigned char text;  // the character typed; 0 for a cursor key
    PcKey key;
};
const KittyKeypadKey* kitty_keypad_key(int code);

// Ctrl with a character: what it is beyond Ctrl with a letter (1-26).
struct CtrlCharacter {
    int code;
    InputKind kind;    // the break, suspend and quit keys are requests, not keys
    std::uint8_t key;  // for InputKind::Key
};
const CtrlCharacter* ctrl_character(int code);

// Codes of the editing keys without modifiers (Tab apart: Shift changes it).
struct EditingCode {
    int code;
    std::uint8_t key;
};
const EditingCode* editing_code(int code);

// The numbered keys of CSI number ~ (xterm, VTE, the Linux console, rxvt,
// tmux, screen). Shift marks the numbers that the Linux console and rxvt
// send for shifted function keys (F13-F20 elsewhere, which the PC lacks).
struct TildeKey {
    int number;
    PcKey key;
    bool shift;
};
const TildeKey* tilde_key(int number);

// rxvt marks its modified numbered keys by the final byte instead of a
// parameter; '~' is the plain form.
struct TildeFinal {
    unsigned char final;
    int bits;
};
const TildeFinal* tilde_final(unsigned char final);

// The keys of the final letters shared by CSI and SS3 forms.
struct LetterKey {
    unsigned char final;
    PcKey key;
};
const LetterKey* letter_key(unsigned char final);

// The keypad in application mode: SS3 and a final for the character typed.
struct Ss3KeypadKey {
    unsigned char final;
    unsigned char text;
};
const Ss3KeypadKey* ss3_keypad_key(unsigned char final);
