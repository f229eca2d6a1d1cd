#pragma once
#include <cstdint>

// The PC text screen: 80 columns by 25 rows, 1-based, column first.
constexpr int screen_columns = 80;
constexpr int screen_rows = 25;
constexpr int screen_cells = screen_columns * screen_rows;
constexpr int screen_row_bytes = screen_columns * 2;  // one row of the page: character and attribute per cell

// One whole screen in the layout of the PC colour text page: 2000 cells row by
// row from the top left, each a code page 437 character byte followed by its
// attribute byte (bits 0-3 foreground, 4-6 background, 7 blink).
struct ScreenImage {
    unsigned char bytes[screen_cells * 2];
};
static_assert(sizeof(ScreenImage) == 4000);

constexpr int cell_offset(int x, int y) { return ((y - 1) * screen_columns + (x - 1)) * 2; }

// A key press: a plain key with its character code 1-255, or an extended key
// with its PC scan code. Always compare kind and code together.
enum class KeyKind : std::uint8_t { None, Plain, Extended };

struct KeyEvent {
    KeyKind kind = KeyKind::None;
    std::uint8_t code = 0;
    friend constexpr bool operator==(KeyEvent, KeyEvent) = default;
};

constexpr KeyEvent plain_key(std::uint8_t code) { return {KeyKind::Plain, code}; }
constexpr KeyEvent extended_key(std::uint8_t scan) { return {KeyKind::Extended, scan}; }

// PC keyboard scan codes of the extended keys.
// clang-format off
enum ScanCode : std::uint8_t {
    scan_f1 = 0x3B, scan_f2, scan_f3, scan_f4, scan_f5, scan_f6, scan_f7, scan_f8, scan_f9, scan_f10,
    scan_home = 0x47, scan_up = 0x48, scan_page_up = 0x49,
    scan_left = 0x4B, scan_right = 0x4D,
    scan_end = 0x4F, scan_down = 0x50, scan_page_down = 0x51,
    scan_insert = 0x52, scan_delete = 0x53,
    scan_f11 = 0x85, scan_f12 = 0x86,
    scan_centre = 0x4C,  // keypad 5 with Num Lock off
    // Keys that have a scan code only with a modifier.
    scan_alt_backspace = 0x0E, scan_shift_tab = 0x0F, scan_alt_enter = 0x1C,
    scan_alt_1 = 0x78,  // Alt with 1 to 9: 0x78 to 0x80
    scan_alt_0 = 0x81,
};
// clang-format on
static_assert(scan_f10 == 0x44);

// The PC's cursor: an underline on the last two of the VGA cell's sixteen
// scan lines.
constexpr int cell_scan_lines = 16;
constexpr int cursor_scan_lines = 2;
