#pragma once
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
