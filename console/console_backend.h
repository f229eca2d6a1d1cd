#pragma once
#include "console_types.h"

// The platform half of the console, chosen at link time: the program links
// the Unix terminal (console/terminal), unit tests the scripted console
// (console/scripted). Only the console operations call these.

// Takes over the terminal. A failure ends the program through the error stop.
void console_start();

// Makes the terminal show the screen model now.
void console_present();

// Shows the model, then waits for one key press. Returns false, without a
// key, when it was woken by a break request.
bool console_wait_key(KeyEvent& key);

// Discards every key typed but not yet read.
void console_drop_pending_keys();

// Gives the terminal back as it was found: modes, colours, cursor. Safe to
// call more than once.
void console_restore();

// Ends the process with this status (the scripted console throws instead).
[[noreturn]] void console_exit(int status);
