// The Windows console API's key records as PC keys, on every platform: a
// table of records, every key that types nothing with each modifier, and the
// records without a PC key.
#include "key_records.h"

#include "pc_keys.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

// A key is no character: neither a PC key nor a named scan code converts
// to the code that plain_key takes (PcKey::F10 would be Tab, ScanCode::F10
// 'D'), so plain_key(PcKey::F10) does not compile.
static_assert(!std::is_convertible_v<PcKey, std::uint8_t> && !std::is_convertible_v<ScanCode, std::uint8_t>);

// key_down keeps its default of true, so the result is a press; a release has to clear the field
// afterwards.
KeyRecord record(std::uint16_t scan_code, char16_t character, std::uint32_t state = 0) {
    KeyRecord r;
    r.scan_code = scan_code;
    r.character = character;
    r.control_state = state;
    return r;
}

constexpr std::uint32_t enhanced = 0x0100;  // a grey key: no meaning for the PC code
// Like enhanced, a bit outside ControlKeyState: the rows that set either check that it does not
// sway the result.
constexpr std::uint32_t num_lock = 0x0020;

TEST(KeyRecords, BecomePcKeys) {
    const struct {
        const char* what;
        KeyRecord record;
        KeyEvent key;
    } cases[] = {
        {"a", record(0x1E, u'a'), plain_key('a')},
        {"shifted A", record(0x1E, u'A', shift_pressed), plain_key('A')},
        {"o diaeresis", record(0x18, u'\u00F6'), plain_key(0x94)},
        {"Enter", record(0x1C, 13), plain_key(13)},
        {"keypad Enter", record(0x1C, 13, enhanced), plain_key(13)},
        {"Backspace", record(0x0E, 8), plain_key(8)},
        {"Tab", record(0x0F, 9), plain_key(9)},
        {"Esc", record(0x01, 27), plain_key(27)},
        {"Ctrl-S", record(0x1F, 19, left_ctrl_pressed), plain_key(19)},
        {"AltGr @", record(0x10, u'@', right_alt_pressed | left_ctrl_pressed), plain_key('@')},
        {"keypad 8, Num Lock on", record(0x48, u'8', num_lock), plain_key('8')},
        {"F1", record(0x3B, 0), extended_key(ScanCode::F1)},
        {"F10", record(0x44, 0), extended_key(ScanCode::F10)},
        {"F11", record(0x57, 0), extended_key(ScanCode::F11)},
        {"F12", record(0x58, 0), extended_key(ScanCode::F12)},
        {"Up", record(0x48, 0, enhanced), extended_key(ScanCode::Up)},
        {"keypad Up, Num Lock off", record(0x48, 0), extended_key(ScanCode::Up)},
        {"Down", record(0x50, 0, enhanced), extended_key(ScanCode::Down)},
        {"Shift-Down", record(0x50, 0, enhanced | shift_pressed), extended_key(ScanCode::Down)},
        {"Shift-F10", record(0x44, 0, shift_pressed), extended_key(0x5D)},
        {"Ctrl-F10", record(0x44, 0, right_ctrl_pressed), extended_key(0x67)},
        {"Alt-F10", record(0x44, 0, left_alt_pressed), extended_key(0x71)},
        {"Ctrl-Alt-F1 (Alt counts first)", record(0x3B, 0, left_alt_pressed | left_ctrl_pressed), extended_key(0x68)},
        {"Ctrl-Home", record(0x47, 0, enhanced | left_ctrl_pressed), extended_key(0x77)},
        {"Alt-Del", record(0x53, 0, enhanced | left_alt_pressed), extended_key(0xA3)},
        {"keypad 5, Num Lock off", record(0x4C, 0), extended_key(0x4C)},
        {"Shift-Tab", record(0x0F, 9, shift_pressed), extended_key(0x0F)},
        {"Alt-a", record(0x1E, u'a', left_alt_pressed), extended_key(0x1E)},
        {"Alt-M", record(0x32, u'M', left_alt_pressed | shift_pressed), extended_key(0x32)},
        {"Alt-1", record(0x02, u'1', left_alt_pressed), extended_key(0x78)},
        {"Alt-0", record(0x0B, u'0', left_alt_pressed), extended_key(0x81)},
        {"Alt-Backspace", record(0x0E, 8, left_alt_pressed), extended_key(0x0E)},
        {"Alt-Enter", record(0x1C, 13, left_alt_pressed), extended_key(0x1C)},
    };
    for (const auto& c : cases) EXPECT_EQ(pc_key_of_record(c.record), c.key) << c.what;
}

// Each key that types nothing, pressed alone and with each modifier, is its
// PC key: F1-F10 and the cursor block by the code they have alone, F11 and
// F12 by their own physical codes.
TEST(KeyRecords, EveryKeyThatTypesNothingIsItsPcKey) {
    const std::uint32_t modifiers[] = {0, shift_pressed, left_ctrl_pressed, left_alt_pressed};
    for (int key = 0; key < pc_key_count; ++key) {
        const PcKey k = static_cast<PcKey>(key);
        const std::uint16_t physical = k == PcKey::F11   ? 0x57
                                       : k == PcKey::F12 ? 0x58
                                                         : pc_key_scan_code(k, PcModifier::Alone);
        for (int m = 0; m < pc_modifier_count; ++m) {
            const std::uint8_t code = pc_key_scan_code(k, static_cast<PcModifier>(m));
            const KeyEvent expected = code == 0 ? KeyEvent{} : extended_key(code);
            EXPECT_EQ(pc_key_of_record(record(physical, 0, modifiers[m])), expected)
                << "key " << key << ", modifier " << m;
        }
    }
}

// The row with 0x147 catches a scan code cut to a byte: that would leave 0x47, which is Home. The
// comma shows that Alt with a character outside its set is dropped, not typed plain.
TEST(KeyRecords, WithoutAPcKeyGiveNone) {
    // The same record gives a plain key in the first table, so key_down alone makes the
    // difference.
    KeyRecord released = record(0x1E, u'a');
    released.key_down = false;
    const struct {
        const char* what;
        KeyRecord record;
    } cases[] = {
        {"a key released", released},
        {"Shift alone", record(0x2A, 0, shift_pressed)},
        {"Ctrl alone", record(0x1D, 0, left_ctrl_pressed)},
        {"Alt alone", record(0x38, 0, left_alt_pressed)},
        {"a smiley, whose glyph stands on a control code", record(0, u'\u263A')},
        {"a character code page 437 lacks", record(0, u'\u20AC')},
        {"half of a surrogate pair", record(0, u'\xD83D')},
        {"Alt with a comma", record(0x33, u',', left_alt_pressed)},
        {"Alt with keypad 5", record(0x4C, 0, left_alt_pressed)},
        {"F13 and other keys the PC lacks", record(0x64, 0)},
        {"F11's extended code is no key's own", record(0x85, 0)},
        {"a scan code past a byte", record(0x147, 0)},
    };
    for (const auto& c : cases) EXPECT_EQ(pc_key_of_record(c.record).kind, KeyKind::None) << c.what;
}

}  // namespace
