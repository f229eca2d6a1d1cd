/*
 * Compares size and visibility together, so a difference in either counts.
 */
#include "console_cursor.h"

bool cursor_must_be_set(ConsoleCursor shown, bool visible) { return shown != pc_cursor(visible); }
