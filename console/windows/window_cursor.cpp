#include "window_cursor.h"

bool cursor_must_be_set(WindowCursor shown, bool visible) { return shown != pc_cursor(visible); }
