/*
 * Translates between keys and PC scan codes through two constant tables. One has a row per key and
 * a column per modifier, read directly in one direction and searched by its first column in the
 * other; the second serves Alt with a letter. The functions keep no state, and 0 means that there
 * is no code.
 */
#include "pc_keys.h"

namespace {

// Columns: alone (the key's ScanCode), with Shift, with Ctrl, with Alt.
// Shift leaves the cursor keys as they are, as on the PC.
constexpr std::uint8_t pc_scan_codes[][4] = {
    {scan_f1, 0x54, 0x5E, 0x68},
    {scan_f2, 0x55, 0x5F, 0x69},
    {scan_f3, 0x56, 0x60, 0x6A},
    {scan_f4, 0x57, 0x61, 0x6B},
    {scan_f5, 0x58, 0x62, 0x6C},
    {scan_f6, 0x59, 0x63, 0x6D},
    {scan_f7, 0x5A, 0x64, 0x6E},
    {scan_f8, 0x5B, 0x65, 0x6F},
    {scan_f9, 0x5C, 0x66, 0x70},
    {scan_f10, 0x5D, 0x67, 0x71},
    {scan_f11, 0x87, 0x89, 0x8B},
    {scan_f12, 0x88, 0x8A, 0x8C},
    {scan_home, scan_home, 0x77, 0x97},
    {scan_up, scan_up, 0x8D, 0x98},
    {scan_page_up, scan_page_up, 0x84, 0x99},
    {scan_left, scan_left, 0x73, 0x9B},
    {scan_right, scan_right, 0x74, 0x9D},
    {scan_end, scan_end, 0x75, 0x9F},
    {scan_down, scan_down, 0x91, 0xA0},
    {scan_page_down, scan_page_down, 0x76, 0xA1},
    {scan_insert, scan_insert, 0x92, 0xA2},
    {scan_delete, scan_delete, 0x93, 0xA3},
    {scan_centre, scan_centre, 0x8F, 0x00},
};
// The enumerators index the rows, so a new key needs its row at the same position, and key_centre
// must stay the last one.
static_assert(sizeof pc_scan_codes / sizeof pc_scan_codes[0] == key_centre + 1, "one row per PcKey, in order");

constexpr std::uint8_t alt_letter_scan_codes[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // A-M
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // N-Z
};

}  // namespace

std::uint8_t pc_key_scan_code(PcKey key, PcModifier modifier) { return pc_scan_codes[key][modifier]; }

// Searches the unmodified column alone, so 0x54, which is F1 with Shift, is not looked for. When
// nothing matches, key keeps the value it had.
bool pc_key_of_scan_code(std::uint8_t scan_code, PcKey& key) {
    for (int k = key_f1; k <= key_centre; ++k) {
        if (pc_scan_codes[k][pc_alone] != scan_code) continue;
        key = static_cast<PcKey>(k);
        return true;
    }
    return false;
}

std::uint8_t alt_character_scan_code(char32_t c) {
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    if (c >= 'A' && c <= 'Z') return alt_letter_scan_codes[c - 'A'];
    if (c >= '1' && c <= '9') return static_cast<std::uint8_t>(scan_alt_1 + (c - '1'));
    // '0' comes before '1' in the character set but after 9 in the scan codes, so the sum above
    // cannot cover it.
    if (c == '0') return scan_alt_0;
    return 0;
}
