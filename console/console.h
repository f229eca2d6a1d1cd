#pragma once
// The console operations that the form and the program flow call. Each acts
// on the run's screen model; the reads and writes first take a pending break
// request (pending keys dropped, "^C" and CR LF written, exit status 255) or
// an end asked for from another thread (take_break_or_end_request).
#include <string_view>

#include "byte_string.h"
#include "console_types.h"

// Takes over the console. A failure ends the program through the error stop.
void start_console();

// Output. write_char and write_text take a pending break or end first; the
// others do not.
void clear_screen();
void move_cursor(int x, int y);  // off the screen: no change
void set_attribute(unsigned char attribute);
void write_char(unsigned char code);
void write_text(const ByteString& text);
void write_text(std::string_view text);
void show_image(const ScreenImage& image);  // all cells at once; cursor and attribute stay

// Waits for one key press, without echo. A break or end request, pending or
// arriving meanwhile, ends the program.
KeyEvent read_key();

// What the line editor holds while it reads a key (screen_model.h's
// line_length): length characters, or -1 when no line is being edited.
void mark_line_length(int length);
