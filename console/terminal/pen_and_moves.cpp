// The stateful half of the pen and move vocabulary: the cursor move that
// may write cells again instead of a sequence, and the printable stand-ins
// for the glyphs on control codes.
#include "pen_and_moves.h"

namespace screen_encoding {

// Moves the terminal's cursor to (x, y) the cheapest way: by a cursor
// sequence, or by writing again the cells before the target on the same row
// when they are on show in the pen's colours already.
void move_to(TerminalPicture& picture, int x, int y, const EncoderSettings& settings, Frame& frame) {
    if (picture.cursor_x == x && picture.cursor_y == y) return;
    const Piece best = cursor_move(picture.cursor_x, picture.cursor_y, x, y, settings);
    if (picture.cursor_x > 0 && picture.cursor_y == y && picture.cursor_x < x) {
        const int row = (y - 1) * screen_columns - 1;
        const int rewrite = rewrite_length(
            picture.cursor_x, x, picture.pen, best.length, [&](int cx) { return picture.glyphs[row + cx]; },
            [&](int cx) { return picture.colours[row + cx]; }, settings);
        if (rewrite < best.length) {
            for (int cx = picture.cursor_x; cx < x; ++cx) {
                put_glyph(frame, picture.glyphs[row + cx], settings);
                picture.colours[row + cx] = static_cast<std::uint16_t>(picture.pen);
            }
            picture.cursor_x = x;
            return;
        }
    }
    put(frame, best);
    picture.cursor_x = x;
    picture.cursor_y = y;
}

}  // namespace screen_encoding

// Printable look-alikes for the glyphs on control codes (0x00-0x1F, then
// 0x7F), for code page 437 terminals that would act on those bytes and have
// no means to show them literally.
constexpr unsigned char control_look_alikes[33] = {
    ' ',  'o', 'O',  '*', '*',  '*', '*',  0xF9,  // blank, faces, suits, bullet
    0xDB, 'o', 0xDB, '+', '+',  'd', 'd',  '*',   // inverse bullet, circles, male, female, notes, sun
    '>',  '<', 0xB3, '!', 'P',  'S', 0xDC, 0xB3,  // triangles, up-down arrow, !!, pilcrow, section, bar
    '^',  'v', '>',  '<', 0xC0, '-', '^',  'v',   // arrows, right angle, left-right arrow, triangles
    '^',                                          // house (0x7F)
};

bool on_control_code(unsigned char code) { return code < 0x20 || code == 0x7F; }

unsigned char control_look_alike(unsigned char code) {
    if (!on_control_code(code)) return code;
    return control_look_alikes[code == 0x7F ? 32 : code];
}
