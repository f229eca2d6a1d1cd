/*
 * Builds the four pictures at compile time, each a field of spaces in attribute 0x0F with its text
 * starting at column 2 of row 2. The extern declarations in the included header give these
 * constexpr objects external linkage.
 */
#include "screens.h"

namespace {

// Placeholder pictures until the artwork lands: blank, with one line of text.
constexpr ScreenImage placeholder(const char* text) {
    ScreenImage image{};
    for (int i = 0; i < screen_cells; ++i) {
        image.bytes[2 * i] = ' ';
        image.bytes[2 * i + 1] = 0x0F;
    }
    for (int i = 0; text[i] != '\0'; ++i) image.bytes[cell_offset(2 + i, 2)] = static_cast<unsigned char>(text[i]);
    return image;
}

}  // namespace

constexpr ScreenImage logo_screen = placeholder("KYX");
constexpr ScreenImage instructions_screen = placeholder("Press Any Key to Continue");
constexpr ScreenImage form_screen = placeholder("KYX aPPLiCaTioN GeNeRaToR v1.0");
constexpr ScreenImage closing_screen = placeholder("KYX");
