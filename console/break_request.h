#pragma once
// The pending break request (Ctrl-C), the one fact shared by whatever notices
// a break (a backend's signal handler or key reader) and the console
// operations that act on it; and, the same way, an end of the run asked for
// from another thread (the Windows console window closed). Lowest layer of
// the console: includes nothing.

// Marks a break request as pending. Async-signal-safe.
void request_break();

bool break_requested();

// Forgets a pending break request.
void clear_break_request();

// Asks for the run to end with this exit status (not 0), from any thread: the
// console operations take it where they take a break. Lock-free.
void request_end(int status);

// Whether an end is asked for and not yet taken.
bool end_requested();

// The status of an end asked for, which is taken by this: 0 when none is.
int take_end_request();
