#pragma once
// The types and facts every layer of the console shares and the program
// builds on: the PC text screen's size and page layout, key presses with the
// named keys and scan codes, the cursor's shape. Includes nothing of the
// console, so that each layer may take it.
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
// The plain keys that the form, the line editor and the backends know by
// name, by their PC codes.
constexpr std::uint8_t key_backspace = 8;
constexpr std::uint8_t key_tab = 9;
constexpr std::uint8_t key_enter = 13;
constexpr std::uint8_t key_escape = 27;
// An extended key by its scan code's number: for codes read from a
// platform or a table; a named one is extended_key(ScanCode::F10).
constexpr KeyEvent extended_key(std::uint8_t scan) { return {KeyKind::Extended, scan}; }

// PC keyboard scan codes of the extended keys, scoped so that a key cannot
// be taken for a character: plain_key(ScanCode::F10) does not compile.
// clang-format off
enum class ScanCode : std::uint8_t {
    F1 = 0x3B, F2, F3, F4, F5, F6, F7, F8, F9, F10,
    Home = 0x47, Up = 0x48, PageUp = 0x49,
    Left = 0x4B, Right = 0x4D,
    End = 0x4F, Down = 0x50, PageDown = 0x51,
    Insert = 0x52, Delete = 0x53,
    F11 = 0x85, F12 = 0x86,
    Centre = 0x4C,  // keypad 5 with Num Lock off
    // Keys that have a scan code only with a modifier.
    AltBackspace = 0x0E, ShiftTab = 0x0F, AltEnter = 0x1C,
    Alt1 = 0x78,  // Alt with 1 to 9: 0x78 to 0x80
    Alt0 = 0x81,
};
// clang-format on

// The code byte of a named scan code, as a KeyEvent holds it.
constexpr std::uint8_t scan_byte(ScanCode scan) { return static_cast<std::uint8_t>(scan); }
static_assert(scan_byte(ScanCode::F10) == 0x44);

constexpr KeyEvent extended_key(ScanCode scan) { return extended_key(scan_byte(scan)); }

// The PC's cursor: an underline on the last two of the VGA cell's sixteen
// scan lines.
constexpr int cell_scan_lines = 16;
constexpr int cursor_scan_lines = 2;
