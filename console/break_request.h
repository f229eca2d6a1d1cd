#pragma once

// The pending break request (Ctrl-C), the one fact shared by whatever notices
// a break (a backend's signal handler or key reader) and the console
// operations that act on it. Lowest layer of the console: includes nothing.

// Marks a break request as pending. Async-signal-safe.
void request_break();

bool break_requested();

// Forgets a pending break request.
void clear_break_request();
