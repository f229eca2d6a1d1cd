#pragma once
#include "console_types.h"

// The four full-screen pictures, built into the program.
extern const ScreenImage logo_screen;
extern const ScreenImage instructions_screen;
extern const ScreenImage form_screen;
extern const ScreenImage closing_screen;
