#pragma once
#include "console_types.h"

// The Windows console's cursor as the PC shows it: when the console must be
// told to change it. Pure code: the shell keeps what the console shows and
// calls SetConsoleCursorInfo when this says so.

// A console cursor as SetConsoleCursorInfo takes it: its height in percent
// of the cell, and whether it shows.
struct ConsoleCursor {
    unsigned long size_percent = 25;
    bool visible = true;
    friend constexpr bool operator==(ConsoleCursor, ConsoleCursor) = default;
};

// The PC's cursor as a share of the cell's height.
constexpr unsigned long underline_cursor_percent = cursor_scan_lines * 100 / cell_scan_lines;

constexpr ConsoleCursor pc_cursor(bool visible) { return {underline_cursor_percent, visible}; }

// Whether a console that shows the cursor `shown` (at the start, the cursor
// as the console was found) must be set to show the PC's cursor, shown or
// hidden as `visible` says.
bool cursor_must_be_set(ConsoleCursor shown, bool visible);
