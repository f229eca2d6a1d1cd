#pragma once
#include "break_request.h"
#include "line_editor.h"
#include "screen_model.h"
#include "scripted_console.h"

// A fresh console for each test, from the console operations down to the
// scripted console under them: blank screen model (0x07), cursor at 1,1,
// empty line buffer, empty script, no break and no end pending (one may be
// left over from an earlier test). For programs that link the scripted console.
inline void reset_console() {
    reset_script();
    clear_break_request();
    (void)take_end_request();
    screen = ScreenModel{};
    model_clear(screen);
    reset_line_editor();
}
