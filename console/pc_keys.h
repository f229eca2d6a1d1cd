#pragma once
// The PC keyboard's extended keys as the BIOS reports them: each key with
// a scan code of its own alone and with Shift, Ctrl or Alt. Shared by every
// console backend that turns a platform's keys into PC keys.
#include <cstdint>

#include "console_types.h"

// Scoped, so that a key cannot be taken for a character or a scan code:
// PcKey::F10 is the tenth row of the table, not the code 9 (Tab).
// clang-format off
enum class PcKey : std::uint8_t {
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Home, Up, PageUp, Left, Right, End, Down, PageDown,
    Insert, Delete, Centre,
};
// clang-format on
constexpr int pc_key_count = static_cast<int>(PcKey::Centre) + 1;

// Which modifier chose the code: with several, Alt counts before Ctrl and
// Ctrl before Shift.
enum class PcModifier : std::uint8_t { Alone, Shift, Ctrl, Alt };
constexpr int pc_modifier_count = static_cast<int>(PcModifier::Alt) + 1;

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
