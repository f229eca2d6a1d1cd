#pragma once
// The numbers of the error stop, shared by every layer that can fail: the
// file layer, the backends and the program's end.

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

// The console's sites lie below 0x10 and the file layer's from 0x10 on: a
// new site goes into its group's range.
constexpr bool is_file_site(ErrorSite site) { return site >= site_file_create; }
static_assert(!is_file_site(site_console_input) && is_file_site(site_file_close));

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
    error_device_write_fault = 160,
    error_general_failure = 162,
};

// The DOS error number for a system error code (errno).
int dos_error_number(int os_error);
