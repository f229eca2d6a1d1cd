#pragma once
// Taking and giving back the terminal, and the signal handlers that do it:
// what the rest of the terminal's I/O layer uses of them. Everything here that a
// handler runs is async-signal-safe: write, the terminal calls and
// volatile flags, nothing else.
#include <csignal>

namespace terminal_io {

// Shared with the signal handlers.
extern volatile std::sig_atomic_t console_running;  // from console_start until the run ends
extern volatile std::sig_atomic_t terminal_owned;   // raw mode set and not yet restored (not while suspended)
extern volatile std::sig_atomic_t kitty_active;     // the kitty mode was pushed and must be popped
extern volatile std::sig_atomic_t resize_pending;
extern volatile std::sig_atomic_t repaint_pending;     // after a resume
extern volatile std::sig_atomic_t keyboard_query_due;  // the terminal was taken back: ask it again

// Kitty protocol: push the disambiguation mode, and pop it again.
constexpr char kitty_push[] = "\x1b[>1u";
constexpr char kitty_pop[] = "\x1b[<u";

// Writes everything or reports the error number; async-signal-safe.
int write_all(const char* bytes, int length);

enum class CursorPlace { Model, BelowPage };

// Gives the terminal back as it was found; every way out goes through here.
void restore_terminal(CursorPlace place, int cursor_x = 1, int cursor_y = 1);

// Takes the terminal (again): raw modes and the setup sequences.
bool enter_terminal();

// The handlers for the signals of the run and for crashes.
void install_handlers();

// Holds off the run's signals (for good when the run ends); gives the mask
// before, for a caller that lets them through again.
sigset_t block_terminal_signals();

}  // namespace terminal_io
