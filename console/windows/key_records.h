#pragma once
// The key records of the Windows console API as PC key presses. Pure code:
// the backend's I/O layer (windows_console.cpp) copies the fields it needs
// out of each KEY_EVENT_RECORD.
#include <cstdint>

#include "console_types.h"

// The bits of a key record's control-key state that matter here (the
// values are the console API's).
enum ControlKeyState : std::uint32_t {
    right_alt_pressed = 0x0001,
    left_alt_pressed = 0x0002,
    right_ctrl_pressed = 0x0004,
    left_ctrl_pressed = 0x0008,
    shift_pressed = 0x0010,
};

struct KeyRecord {
    bool key_down = true;
    std::uint16_t scan_code = 0;  // the key's PC scan code (wVirtualScanCode)
    char16_t character = 0;       // what it types, 0 for none (uChar.UnicodeChar)
    std::uint32_t control_state = 0;
};

// The PC key press of a record, or a KeyEvent of kind None when it is none:
// a key release, a modifier alone, a character that code page 437 cannot
// show as text, a combination that the PC has no key for.
// - A character typed becomes a plain key: control codes (Enter, Tab, Esc,
//   Backspace, Ctrl with a letter) as they are, the rest through code page
//   437. AltGr (Ctrl and Alt together) typing a character is that character.
// - Alt without Ctrl: a letter or digit, Backspace and Enter give their Alt
//   scan codes; Shift-Tab its own.
// - A key that types nothing: the extended key of its scan code, for the
//   modifier that counts (Alt, then Ctrl, then Shift).
KeyEvent pc_key_of_record(const KeyRecord& record);
