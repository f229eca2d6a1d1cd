#pragma once
// The benchmarks' byte floor: how few bytes a frame's change could cost,
// from what a user sees before and after, to weigh each program's output
// against. Apart from the session, as a measure that needs no program.
#include "console_types.h"

// One frame as a user sees it: the screen and where the cursor stands.
struct ShownFrame {
    ScreenImage image{};
    int cursor_x = 1;
    int cursor_y = 1;
};

// A blank terminal: spaces in light grey on black, cursor at the top left.
ShownFrame blank_frame();

// The fewest bytes that turn a terminal showing `before` into one showing
// `after`: the UTF-8 bytes of every cell that looks different, the shortest
// colour changes (SGR 30-37, 90-97, 40-47) and the shortest cursor moves
// (CUP, CHA, VPA, CUF/CUB/CUU/CUD, CR, LF, BS, RI, or printing the unchanged
// cells in between), painting in reading order, then placing the cursor.
// Blink is drawn by the program itself, so a blinking cell counts with its
// glyph shown. When `colours_known` is false (a fresh terminal) the first
// painted cell pays for both its colours; otherwise the terminal may start
// in whatever colours suit best.
long paint_floor(const ShownFrame& before, const ShownFrame& after, bool colours_known);
