// When the console window's cursor must be set: a table of the cursor found
// and the cursor asked for, set once and not again.
#include "window_cursor.h"

#include <gtest/gtest.h>

namespace {

// The console window's cursor as found, then the PC's cursor asked for,
// once and then again: set the first time unless the window shows it
// already, never the second time.
TEST(WindowCursor, SetWhereverTheWindowShowsAnotherCursor) {
    const struct {
        const char* what;
        WindowCursor found;
        bool visible;
        bool set;
    } cases[] = {
        {"found shown, of the usual size", {25, true}, true, true},
        {"found hidden: shown at the start", {25, false}, true, true},
        {"found as the PC's underline, hidden", {underline_cursor_percent, false}, true, true},
        {"found as the PC's underline", {underline_cursor_percent, true}, true, false},
        {"found shown, to be hidden", {25, true}, false, true},
        {"found as the hidden underline, to be hidden", {underline_cursor_percent, false}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cursor_must_be_set(c.found, c.visible), c.set);
        const WindowCursor now = c.set ? pc_cursor(c.visible) : c.found;
        EXPECT_FALSE(cursor_must_be_set(now, c.visible)) << "set again";
        EXPECT_TRUE(cursor_must_be_set(now, !c.visible)) << "not changed when asked";
    }
}

}  // namespace
