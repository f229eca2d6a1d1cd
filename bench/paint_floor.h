#pragma once
// The benchmarks' byte floor: how few bytes a frame's change could cost in
// a given vocabulary, from what a user sees before and after, to weigh each
// program's output against. Apart from the session, as a measure that needs
// no program.
#include "console_types.h"

// One frame as a user sees it: the screen and where the cursor stands.
struct ShownFrame {
    ScreenImage image{};
    int cursor_x = 1;
    int cursor_y = 1;
};

// A blank terminal: spaces in light grey on black, cursor at the top left.
ShownFrame blank_frame();

// What the floor may send besides its base vocabulary, which is what kyxapp's
// screen encoder sends a UTF-8 terminal of 16 colours: glyphs, SGR 30-37,
// 90-97 and 40-47 with only what differs, and the cursor moves and erases
// below. Each addition is one that the bench's terminal (libvterm, with its
// default colours light grey on black and bold as bright) accepts, but not
// every terminal that kyxapp supports.
struct FloorVocabulary {
    bool repeat = false;       // REP, CSI n b: the glyph just printed, n times more
    bool short_reset = false;  // SGR 0 as CSI m, or an empty first parameter (CSI ; 9 3 m): the default colours
    bool bold_bright = false;  // SGR 1 with 30-37 for the bright colours, SGR 22 back
};

// The fewest bytes, in that vocabulary, that turn a terminal showing
// `before` into one showing `after`: the UTF-8 bytes of every cell that looks
// different, the shortest colour changes (a blank's may set the next glyph's
// foreground with its background) and the shortest cursor moves (CUP, CHA,
// VPA, CUF/CUB/CUU/CUD, CR, LF, BS, RI, or printing the unchanged cells in
// between), painting in reading order with the erases ECH, EL and ED 2,
// then placing the cursor. Printing in column 80 moves on to the next row
// for free, as with auto-wrap. Blink is drawn by the program itself, so a
// blinking cell counts with its glyph shown. When `colours_known` is false
// (a fresh terminal) the first painted cell pays for both its colours;
// otherwise the terminal may start in whatever colours suit best.
long paint_floor(const ShownFrame& before, const ShownFrame& after, bool colours_known,
                 const FloorVocabulary& vocabulary = {});
