// The PC's extended keys as the BIOS reports them: the scan code of each key
// alone and with Shift, Ctrl or Alt, Alt with a letter or digit, and pasted
// text as keys. One table that every backend turns its platform's keys into,
// so that all of them give the same codes.
#include "pc_keys.h"

#include "cp437.h"

namespace {

// Columns: alone (the key's ScanCode), with Shift, with Ctrl, with Alt.
// Shift leaves the cursor keys as they are, as on the PC.
constexpr std::uint8_t pc_scan_codes[][pc_modifier_count] = {
    {scan_byte(ScanCode::F1), 0x54, 0x5E, 0x68},
    {scan_byte(ScanCode::F2), 0x55, 0x5F, 0x69},
    {scan_byte(ScanCode::F3), 0x56, 0x60, 0x6A},
    {scan_byte(ScanCode::F4), 0x57, 0x61, 0x6B},
    {scan_byte(ScanCode::F5), 0x58, 0x62, 0x6C},
    {scan_byte(ScanCode::F6), 0x59, 0x63, 0x6D},
    {scan_byte(ScanCode::F7), 0x5A, 0x64, 0x6E},
    {scan_byte(ScanCode::F8), 0x5B, 0x65, 0x6F},
    {scan_byte(ScanCode::F9), 0x5C, 0x66, 0x70},
    {scan_byte(ScanCode::F10), 0x5D, 0x67, 0x71},
    {scan_byte(ScanCode::F11), 0x87, 0x89, 0x8B},
    {scan_byte(ScanCode::F12), 0x88, 0x8A, 0x8C},
    {scan_byte(ScanCode::Home), scan_byte(ScanCode::Home), 0x77, 0x97},
    {scan_byte(ScanCode::Up), scan_byte(ScanCode::Up), 0x8D, 0x98},
    {scan_byte(ScanCode::PageUp), scan_byte(ScanCode::PageUp), 0x84, 0x99},
    {scan_byte(ScanCode::Left), scan_byte(ScanCode::Left), 0x73, 0x9B},
    {scan_byte(ScanCode::Right), scan_byte(ScanCode::Right), 0x74, 0x9D},
    {scan_byte(ScanCode::End), scan_byte(ScanCode::End), 0x75, 0x9F},
    {scan_byte(ScanCode::Down), scan_byte(ScanCode::Down), 0x91, 0xA0},
    {scan_byte(ScanCode::PageDown), scan_byte(ScanCode::PageDown), 0x76, 0xA1},
    {scan_byte(ScanCode::Insert), scan_byte(ScanCode::Insert), 0x92, 0xA2},
    {scan_byte(ScanCode::Delete), scan_byte(ScanCode::Delete), 0x93, 0xA3},
    {scan_byte(ScanCode::Centre), scan_byte(ScanCode::Centre), 0x8F, 0x00},
};
static_assert(sizeof pc_scan_codes / sizeof pc_scan_codes[0] == pc_key_count, "one row per PcKey, in order");

constexpr std::uint8_t alt_letter_scan_codes[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // A-M
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // N-Z
};

}  // namespace

std::uint8_t pc_key_scan_code(PcKey key, PcModifier modifier) {
    return pc_scan_codes[static_cast<int>(key)][static_cast<int>(modifier)];
}

bool pc_key_of_scan_code(std::uint8_t scan_code, PcKey& key) {
    for (int k = 0; k < pc_key_count; ++k) {
        if (pc_scan_codes[k][static_cast<int>(PcModifier::Alone)] != scan_code) continue;
        key = static_cast<PcKey>(k);
        return true;
    }
    return false;
}

std::uint8_t alt_character_scan_code(char32_t c) {
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    if (c >= 'A' && c <= 'Z') return alt_letter_scan_codes[c - 'A'];
    if (c >= '1' && c <= '9') return static_cast<std::uint8_t>(scan_byte(ScanCode::Alt1) + (c - '1'));
    if (c == '0') return scan_byte(ScanCode::Alt0);
    return 0;
}

KeyEvent pasted_key(char32_t c, bool& after_cr) {
    const bool line_end_continues = after_cr && c == U'\n';
    after_cr = c == U'\r';
    if (c == U'\r' || (c == U'\n' && !line_end_continues)) return plain_key(key_enter);
    if (c == U'\t') return plain_key(key_tab);
    if (c < 0x20 || c == 0x7F) return {};
    const int code = unicode_to_cp437(c);
    return code >= 0x20 ? plain_key(static_cast<std::uint8_t>(code)) : KeyEvent{};
}
