#pragma once
// The temporary file that the file layer is writing, which every way out of
// the program that does not complete it removes: the program's end, the
// error stop and a backend's handler of a fatal signal. Kept in static
// storage so that signal handlers may use it.

constexpr int unfinished_name_capacity = 256;

// The temporary file's name; empty while no file is being written.
extern char unfinished_file_name[unfinished_name_capacity];

// Removes the temporary file of a file that was never closed, so that a
// failed run leaves no partial file behind. Async-signal-safe.
void discard_unfinished_file();
