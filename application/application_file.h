#pragma once
// The application file from the finished form: its name from the handle,
// that name as the file system takes it, and the writer. The application
// library's face, for the program flow and for the readers and receivers
// that name or check files by the same rules.
#include "byte_string.h"

// The application file's name, from the handle (field 0): 5 to 12 code page
// 437 bytes. "iamlame.app" for an empty handle, the whole handle and ".app"
// below 8 characters, the first 8 and ".APP" from 8 on; slash, backslash and
// colon become "_".
ByteString application_file_name(const ByteString& handle);

// A file name as the file layer takes it: UTF-8, ended by a NUL (Unix keeps
// it as it is, Windows gets it in UTF-16). Each code
// page 437 byte becomes its character, so that a handle written with the
// PC's letters reads the same in a directory listing; control bytes become
// "_", and so does "/", so the name never names another directory.
struct FileSystemName {
    static constexpr int capacity = 12 * 3 + 1;  // every code page 437 glyph takes at most 3 UTF-8 bytes
    char text[capacity] = {};
};
FileSystemName file_system_name(const ByteString& file_name);

// Writes the application file from the finished field table into the
// current directory: 24 lines of code page 437 text with CR LF line ends.
void write_application();
