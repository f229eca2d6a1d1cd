#pragma once
#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "paint_floor.h"

struct VTerm;
struct VTermScreen;

// A program on a fresh 80x25 pseudo-terminal, its output read by libvterm.
// Every read is time-stamped; replies the emulator owes the program (cursor
// reports and the like) are written back. The emulator keeps a pointer to
// this struct: it stays where pty_start found it until pty_finish.
struct PtyScreen {
    pid_t pid = -1;
    int master = -1;
    VTerm* vt = nullptr;
    VTermScreen* vts = nullptr;
    bool hung_up = false;       // the program closed the terminal
    bool cursor_visible = true;
    long long bytes_read = 0;   // everything the program wrote
    int exit_status = -1;
    rusage usage{};
};

// Starts argv[0] with TERM=xterm-256color, LANG=C.UTF-8 and COLORTERM unset,
// in the given directory. Returns the time just before the fork.
std::int64_t pty_start(PtyScreen& pty, const std::vector<std::string>& argv, const std::string& directory);

// Types the keys these xterm bytes stand for (Up, Down, F10, Enter,
// Backspace, or plain characters) as the emulator's keyboard would in the
// program's current modes; returns the time just before.
std::int64_t pty_send(PtyScreen& pty, const std::string& bytes);

// Reads what is there, waiting at most timeout_ms for it. Returns the time of
// the read, or -1 when nothing came.
std::int64_t pty_pump(PtyScreen& pty, int timeout_ms);

// Whether the emulator shows the frame: every cell (blinking ones with their
// glyph or blank), and the cursor, visible, at its place.
bool pty_shows(const PtyScreen& pty, const Frame& frame);

// The glyph the emulator shows at column x, row y (1-based); U+0020 for an empty cell.
char32_t pty_glyph(const PtyScreen& pty, int x, int y);

// Describes the first differing cell, for error messages.
std::string pty_first_difference(const PtyScreen& pty, const Frame& frame);

// Waits for the program's end (after the terminal hung up, or killing it
// after timeout_ms) and keeps its exit status and resource usage.
void pty_finish(PtyScreen& pty, int timeout_ms);

std::int64_t monotonic_ns();
