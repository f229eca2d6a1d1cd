#pragma once
// The platform half of the console, one per platform, chosen at link time:
// the program links the Unix terminal (console/terminal) or, built for
// Windows, the Windows console API (console/windows), or, built for the web
// page, the browser (console/web); unit tests link the scripted console
// (console/scripted). Only the console operations and the
// program's end call these.
//
// A backend mirrors the model it is handed and reads keys; it calls nothing
// above it. It may use the layers below: screen_model.h (what it shows),
// presentation.h (the blink's phases and the size notice, the same on every
// backend), break_request.h (a break noticed while waiting, or by a signal
// handler, is marked there, and so is an end asked for by another thread:
// the Windows console API's control handler for a closed window),
// unfinished_file.h (a handler of a fatal signal removes the temporary
// file) and the error numbers (error_codes.h, windows_errors.h). It never
// stops the program itself: a failure is returned to the caller, which ends
// the run through the error stop.
#include "console_types.h"
#include "error_codes.h"

struct ScreenModel;

// A failed backend call: the error stop's number, where it failed, and the
// system's own error code. The default value is no failure.
struct ConsoleFailure {
    int error_number = 0;  // DOS numbering; 0: no failure
    ErrorSite site = site_console_start;
    int os_error = 0;
    explicit operator bool() const { return error_number != 0; }
};

// Takes over the terminal: 80x25 colour text, keys unechoed, break requests
// enabled. Called once, before anything is shown.
ConsoleFailure console_start();

// Makes the terminal show the model now.
ConsoleFailure console_present(const ScreenModel& model);

// Shows the model, then waits for one key press and stores it in key. When
// woken by a break request instead (break_requested() then says so), it
// returns without a key: key.kind is KeyKind::None.
ConsoleFailure console_wait_key(const ScreenModel& model, KeyEvent& key);

// Discards every key typed but not yet read.
void console_drop_pending_keys();

// Where the cursor is left when the terminal is given back.
enum class CursorAtEnd {
    Model,      // where the model has it: a completed run's closing screen put it there
    BelowPage,  // column 1 of a line of its own below the page: the shell's (or
                // the error stop's) next line then starts clean
};

// Gives the terminal back as it was found (modes, colours), leaving the
// model's page on show and the cursor as asked. Best effort, since it runs
// on every way out, failed ones included; safe to call more than once.
void console_restore(const ScreenModel& model, CursorAtEnd cursor);

// Ends the process with this status (the scripted console throws instead).
[[noreturn]] void console_exit(int status);
