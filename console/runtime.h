#pragma once

// Where an error stop happened: the first group of the location printed in
// "Runtime error NNN at OOOO:DDDD." (the second group is the system's own
// error code, errno, in hex).
enum ErrorSite : unsigned {
    site_console_start = 0x0001,
    site_console_output = 0x0002,
    site_console_input = 0x0003,
    site_file_create = 0x0010,
    site_file_write = 0x0011,
    site_file_close = 0x0012,
};

// Error numbers of the error stop, in the DOS numbering.
enum ErrorNumber : int {
    error_file_not_found = 2,
    error_path_not_found = 3,
    error_too_many_open_files = 4,
    error_access_denied = 5,
    error_invalid_handle = 6,
    error_disk_full = 101,
    error_write_protected = 150,
    error_drive_not_ready = 152,
    error_general_failure = 162,
};

// The DOS error number for a system error code (errno).
int dos_error_number(int os_error);

// Ends the program with this exit status: the last frame is shown, the
// terminal restored, and no message written.
[[noreturn]] void end_program(int status);

// Restores the terminal, writes "Runtime error NNN at SSSS:EEEE." and CR LF
// on standard output and ends with the error number as exit status.
[[noreturn]] void error_stop(int error_number, ErrorSite site, int os_error);

// Break requests (Ctrl-C). request_break may be called from a signal handler.
void request_break();
bool break_requested();
// Takes a pending break request: pending keys dropped, "^C" and CR LF
// written, exit status 255. Returns at once when none is pending.
void take_pending_break();
