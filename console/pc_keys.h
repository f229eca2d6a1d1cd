#pragma once
#include <cstdint>

#include "console_types.h"

// The PC keyboard's extended keys as the BIOS reports them: each key with
// a scan code of its own alone and with Shift, Ctrl or Alt. Shared by every
// console backend that turns a platform's keys into PC keys.

// clang-format off
enum PcKey : std::uint8_t {
    key_f1, key_f2, key_f3, key_f4, key_f5, key_f6, key_f7, key_f8, key_f9, key_f10, key_f11, key_f12,
    key_home, key_up, key_page_up, key_left, key_right, key_end, key_down, key_page_down,
    key_insert, key_delete, key_centre,
};
// clang-format on

// Which modifier chose the code: with several, Alt counts before Ctrl and
// Ctrl before Shift.
enum PcModifier : std::uint8_t { pc_alone, pc_shift, pc_ctrl, pc_alt };

// The scan code of the key with that modifier; 0 where the PC has no such key.
std::uint8_t pc_key_scan_code(PcKey key, PcModifier modifier);

// The key whose code alone (its own scan code: F1-F10 3B-44, F11 85, F12
// 86, Home 47 and so on) this is; false when no key of the table has it.
bool pc_key_of_scan_code(std::uint8_t scan_code, PcKey& key);

// Alt with a character: the scan code of the letter's key (Q-P 10-19, A-L
// 1E-26, Z-M 2C-32; either case), of a digit (1-9 78-80, 0 81); 0 for any
// other character, which has no Alt key on the PC.
std::uint8_t alt_character_scan_code(char32_t c);

// A character of pasted text as the key it gives. Pasted text is text: CR,
// LF and CR LF each give one Enter (after_cr carries a CR over to the next
// character), Tab stays, other control codes (which would edit or clear the
// entry, or leave the field) are dropped, and so is a character that code
// page 437 cannot show or shows only on a control code. Kind None: dropped.
KeyEvent pasted_key(char32_t c, bool& after_cr);
