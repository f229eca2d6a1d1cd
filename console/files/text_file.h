#pragma once
// The file layer's face: TextFile, the one output file of the run, and its
// operations, with the buffer shared by every platform and the creating,
// writing and closing done in each platform's room.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "byte_string.h"
#include "unfinished_file.h"

// An output text file with a 128-byte buffer. Bytes pass through unchanged.
//
// The file is written under a temporary name in the same directory and
// renamed over its real name only by file_close, after it is complete and on
// disk: the real name holds either the whole new file or what it held before.
struct TextFile {
    static constexpr int buffer_size = 128;
    static constexpr int name_capacity = unfinished_name_capacity;
    // How much longer than the real name its temporary name may be: "."
    // before it, "." and six characters after it, the NUL, and on Windows
    // one byte more that mending the name may add: 10, with room to spare.
    // A longer name is refused as invalid.
    static constexpr std::size_t temp_name_extra = 16;
    // The temporary file while it is open, as the platform's file layer
    // knows it (a file descriptor, a HANDLE's value); -1 while none is.
    std::intptr_t os_file = -1;
    unsigned char buffer[buffer_size] = {};
    int count = 0;
    char name[name_capacity] = {};       // the name it gets when closed
    char temp_name[name_capacity] = {};  // where it is written until then
};

// Each operation tests its outcome and ends the program through the error
// stop on a failure.
//
// file_create takes a plain name in the current directory, in UTF-8; each
// platform's file layer gives it to the system in the system's own form: as
// it is on Unix, in UTF-16 on Windows. An earlier file of
// that name is replaced (at file_close) only when it is a regular file that
// may be written; a directory, a read-only file, a symbolic link or anything
// else of that name stops the program with access denied and stays as it is.
// On Windows the name is first mended (windows_names.h), so that it names a
// file and not a device: file.name holds the mended name.
void file_create(TextFile& file, const char* name);
void file_write_char(TextFile& file, unsigned char byte);
void file_write_text(TextFile& file, const ByteString& text);
void file_write_text(TextFile& file, std::string_view text);
void file_end_line(TextFile& file);  // CR LF
void file_close(TextFile& file);

// The platform's half, beside file_create and file_close: writes all of the
// bytes to the open file, ending the program through the error stop when it
// cannot. The buffering above it is the same on every platform.
void file_write_block(TextFile& file, const unsigned char* bytes, int count);
