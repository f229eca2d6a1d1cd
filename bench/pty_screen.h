#pragma once
// The benchmark's view of a program on a fresh 80x25 pseudo-terminal (the
// shared pty + libvterm core): time-stamped starts, keys and reads, whether
// the emulator shows a frame, and the program's memory.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "paint_floor.h"
#include "pty_terminal.h"

// The benchmark's terminal: its default colours read as light grey on black
// and SGR 1 as a bright foreground, as the PC shows them.
EmulatorOptions pty_options();

// Starts argv[0] with TERM=xterm-256color, LANG=C.UTF-8, LC_ALL and COLORTERM
// unset, in the given directory; ends the benchmark when it cannot. Returns
// the time just before the fork.
std::int64_t pty_start(PtyTerminal& pty, const std::vector<std::string>& argv, const std::string& directory);

// Types the keys these xterm bytes stand for through the emulator's keyboard;
// returns the time just before.
std::int64_t pty_send(PtyTerminal& pty, const std::string& bytes);

// Reads what is there, waiting at most timeout_ms for it. Returns the time of
// the read, or -1 when nothing came.
std::int64_t pty_pump(PtyTerminal& pty, int timeout_ms);

// Whether the emulator shows the frame: every cell as a user sees it
// (blinking ones with their glyph or blank), and the cursor, visible, at its
// place.
bool pty_shows(const PtyTerminal& pty, const ShownFrame& frame);

// The glyph the emulator shows at column x, row y (1-based); U+0020 for an empty cell.
char32_t pty_glyph(const PtyTerminal& pty, int x, int y);

// Describes the first differing cell, for error messages.
std::string pty_first_difference(const PtyTerminal& pty, const ShownFrame& frame);

// Waits for the program's end (after the terminal hung up, or killing it
// after timeout_ms); returns its exit status.
int pty_finish(PtyTerminal& pty, int timeout_ms);

// Everything the program wrote so far, in bytes.
long long pty_bytes_read(const PtyTerminal& pty);

// A program's own memory, read from /proc while it runs.
struct Memory {
    long peak_resident_kib = 0;  // VmHWM
    long proportional_kib = 0;   // Pss: shared pages counted by their share
    long private_dirty_kib = 0;  // Private_Dirty: what the run itself wrote
};
Memory memory_of(pid_t pid);
