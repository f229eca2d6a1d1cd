// Whether the console window's cursor must be set to show the PC's cursor:
// one comparison, in a file of its own so that it is built and tested on
// every platform.
#include "window_cursor.h"

bool cursor_must_be_set(WindowCursor shown, bool visible) { return shown != pc_cursor(visible); }
