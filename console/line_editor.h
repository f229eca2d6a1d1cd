#pragma once
// The console's line editor, built on read_key and write_char.
#include "byte_string.h"
#include "console.h"
#include "screen_model.h"

// Reads a line of 0-126 characters (each 32-255) at the cursor, echoing
// through write_char, with the console's editing keys; Enter ends it.
ByteString read_line();

// The characters read_line edits, kept between calls for the recall keys.
struct LineBuffer {
    static constexpr int capacity = line_capacity;
    unsigned char chars[capacity] = {};
    int previous_length = 0;  // length of the line the last read_line returned
};

extern LineBuffer line_buffer;

// An empty line buffer, nothing to recall: for test fixtures, which run many
// sessions in one process.
void reset_line_editor();
