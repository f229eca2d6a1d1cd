// The 128-byte buffer in front of every platform's file: bytes collect here
// and go to file_write_block a block at a time. Shared by the Unix and
// Windows file layers, which differ only below it.
#include "text_file.h"

// The 128-byte buffer in front of the platform's file: bytes collect here and
// go out a whole block at a time; file_close writes what is left.

void file_write_char(TextFile& file, unsigned char byte) {
    file.buffer[file.count++] = byte;
    if (file.count == TextFile::buffer_size) {
        file_write_block(file, file.buffer, file.count);
        file.count = 0;
    }
}

void file_write_text(TextFile& file, std::string_view text) {
    for (char c : text) file_write_char(file, static_cast<unsigned char>(c));
}

void file_write_text(TextFile& file, const ByteString& text) { file_write_text(file, text.view()); }

void file_end_line(TextFile& file) {
    file_write_char(file, 13);
    file_write_char(file, 10);
}
