#pragma once
// The four screen images, compiled from the screen sources at build time,
// and where the closing screen leaves the cursor: the screens library's
// face.
#include "console_types.h"

// The four full-screen pictures, built into the program.
extern const ScreenImage logo_screen;
extern const ScreenImage instructions_screen;
extern const ScreenImage form_screen;
extern const ScreenImage closing_screen;

// Where the cursor stands on the closing screen when the run ends.
constexpr int closing_cursor_column = 1;
constexpr int closing_cursor_row = 23;
