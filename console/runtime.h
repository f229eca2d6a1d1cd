#pragma once
// The ends of the program. Both give the terminal back first, showing the
// run's screen as it was last drawn.
#include "break_request.h"
#include "error_codes.h"

// Ends the program with this exit status: the last frame is shown, the
// terminal restored, and no message written.
[[noreturn]] void end_program(int status);

// Restores the terminal, writes "Runtime error NNN at SSSS:EEEE." and CR LF
// on standard output and ends with the error number as exit status.
[[noreturn]] void error_stop(int error_number, ErrorSite site, int os_error);

// Takes either of the two requests that end a run between two operations,
// and ends it. An end asked for from another thread comes first: the
// terminal given back and the temporary file removed, nothing drawn or
// written, the status it was asked with. Then a pending break request:
// pending keys dropped, "^C" and CR LF written, exit status 255. Returns at
// once when neither is pending. The console operations call it before every
// read and write, and the file layer before a finished file takes its name,
// so that a break or an end during the write leaves no file.
void take_break_or_end_request();

struct ConsoleFailure;

// Ends through the error stop when a backend call failed; else returns.
void stop_on_failure(const ConsoleFailure& failure);
