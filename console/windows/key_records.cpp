// The Windows console API's key records as PC key presses: the scan code,
// the character and the modifier state of each record turned into the PC's
// codes. Pure code, apart from windows_console.cpp, so that its tests run on
// Linux.
#include "key_records.h"

#include "cp437.h"
#include "pc_keys.h"

namespace {

// The keys that type nothing, by the scan code of the key itself: the code
// it has alone as an extended key, but for F11 and F12, which sit apart from
// F1-F10 on the keyboard and have other codes as extended keys.
bool physical_key(std::uint16_t scan_code, PcKey& key) {
    constexpr std::uint16_t scan_physical_f11 = 0x57, scan_physical_f12 = 0x58;
    if (scan_code == scan_physical_f11 || scan_code == scan_physical_f12) {
        key = scan_code == scan_physical_f11 ? PcKey::F11 : PcKey::F12;
        return true;
    }
    if (scan_code > 0xFF || !pc_key_of_scan_code(static_cast<std::uint8_t>(scan_code), key)) return false;
    return key != PcKey::F11 && key != PcKey::F12;
}

KeyEvent extended_or_none(std::uint8_t scan) { return scan == 0 ? KeyEvent{} : extended_key(scan); }

KeyEvent alt_key(const KeyRecord& record) {
    switch (record.character) {
        case 0: break;
        case 8: return extended_key(ScanCode::AltBackspace);
        case 13: return extended_key(ScanCode::AltEnter);
        default: return extended_or_none(alt_character_scan_code(record.character));
    }
    PcKey key;
    return physical_key(record.scan_code, key) ? extended_or_none(pc_key_scan_code(key, PcModifier::Alt)) : KeyEvent{};
}

KeyEvent typed_key(char16_t c) {
    if (c < 0x20) return plain_key(static_cast<std::uint8_t>(c));
    // Characters whose glyph sits on a control code would arrive as editing
    // keys, so they are dropped like characters the code page lacks.
    const int code = unicode_to_cp437(c);
    return code >= 0x20 ? plain_key(static_cast<std::uint8_t>(code)) : KeyEvent{};
}

}  // namespace

KeyEvent pc_key_of_record(const KeyRecord& record) {
    if (!record.key_down) return {};
    const bool alt = record.control_state & (left_alt_pressed | right_alt_pressed);
    const bool ctrl = record.control_state & (left_ctrl_pressed | right_ctrl_pressed);
    const bool shift = record.control_state & shift_pressed;
    if (alt && !ctrl) return alt_key(record);
    if (record.character == 9 && shift) return extended_key(ScanCode::ShiftTab);
    if (record.character != 0) return typed_key(record.character);

    PcKey key;
    if (!physical_key(record.scan_code, key)) return {};
    const PcModifier modifier = alt     ? PcModifier::Alt
                                : ctrl  ? PcModifier::Ctrl
                                : shift ? PcModifier::Shift
                                        : PcModifier::Alone;
    return extended_or_none(pc_key_scan_code(key, modifier));
}
