#pragma once
// The line modes the run puts the terminal in, derived from the modes it
// was found in: pure, so that the recipe can be read and tested on its own.
#include <termios.h>

// What Ctrl-C, Ctrl-Z and Ctrl-\ are to the run: the kernel's signals, or
// bytes like every other key.
enum class ControlKeys { Signals, Bytes };

// The raw modes for the run from the saved ones: bytes as typed (no line
// editing, echo, flow control or CR translation), output as sent, eight-bit
// characters, no flush at a signal key, and a read that returns at once;
// everything else as saved.
termios raw_terminal_modes(const termios& saved, ControlKeys control_keys);
