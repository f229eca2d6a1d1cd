#pragma once
// The console window's cursor as the PC shows it: when the Windows console
// API must be told to change it. Pure code: the backend's I/O layer keeps
// what the window shows and calls SetConsoleCursorInfo when this says so.
#include "console_types.h"

// A console window's cursor as SetConsoleCursorInfo takes it: its height in
// percent of the cell, and whether it shows.
struct WindowCursor {
    unsigned long size_percent = 25;
    bool visible = true;
    friend constexpr bool operator==(WindowCursor, WindowCursor) = default;
};

// The PC's cursor as a share of the cell's height.
constexpr unsigned long underline_cursor_percent = cursor_scan_lines * 100 / cell_scan_lines;

constexpr WindowCursor pc_cursor(bool visible) { return {underline_cursor_percent, visible}; }

// Whether a console window that shows the cursor `shown` (at the start, the
// cursor as the window was found) must be set to show the PC's cursor, shown or
// hidden as `visible` says.
bool cursor_must_be_set(WindowCursor shown, bool visible);
