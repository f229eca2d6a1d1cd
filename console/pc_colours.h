#pragma once
// The PC's colours: the VGA palette, the attribute byte's parts, and the
// PC's colour numbers as ANSI's and SGR's. Shared by every backend that
// turns attributes into colours of its own.
#include <cstdint>

// The sixteen PC text colours as the VGA shows them, as 0xRRGGBB, in PC order.
inline constexpr std::uint32_t vga_palette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

constexpr int vga_red(int pc_colour) { return static_cast<int>(vga_palette[pc_colour & 15] >> 16); }
constexpr int vga_green(int pc_colour) { return static_cast<int>((vga_palette[pc_colour & 15] >> 8) & 0xFF); }
constexpr int vga_blue(int pc_colour) { return static_cast<int>(vga_palette[pc_colour & 15] & 0xFF); }

// PC colour numbers run blue-green-red from bit 0, ANSI and curses ones
// red-green-blue; the bright bit 3 is the same in both. Swapping bits 0 and 2
// turns either order into the other.
constexpr int ansi_from_pc(int colour) {
    return (colour & 8) | ((colour & 1) << 2) | (colour & 2) | ((colour & 4) >> 2);
}
constexpr int pc_from_ansi(int colour) { return ansi_from_pc(colour); }

// The parts of a PC attribute byte: the foreground colour in bits 0-3 (bit 3
// bright), the background in bits 4-6, blink in bit 7.
constexpr int foreground_of(int attribute) { return attribute & 0x0F; }
constexpr int background_of(int attribute) { return (attribute >> 4) & 0x07; }
constexpr bool blinks(int attribute) { return (attribute & 0x80) != 0; }
constexpr bool is_bright(int attribute) { return (attribute & 0x08) != 0; }
constexpr int without_blink(int attribute) { return attribute & 0x7F; }
// The foreground and blink of one attribute with the background of another.
constexpr int with_background_of(int attribute, int other) { return (attribute & 0x8F) | (other & 0x70); }
constexpr bool same_background(int a, int b) { return background_of(a) == background_of(b); }
constexpr int attribute_of(int foreground, int background, bool blink = false) {
    return (foreground & 0x0F) | (background & 0x07) << 4 | (blink ? 0x80 : 0);
}

// The SGR numbers of the PC colours: 30-37 and, bright, 90-97 for a
// foreground; 40-47 for a background.
constexpr int sgr_foreground(int pc_colour) { return (pc_colour & 8 ? 90 : 30) + ansi_from_pc(pc_colour & 7); }
constexpr int sgr_background(int pc_colour) { return 40 + ansi_from_pc(pc_colour & 7); }
