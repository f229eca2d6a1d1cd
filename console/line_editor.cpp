// The console's line editor, read_line: echoing, the editing keys and the
// recall of the previous line, built on read_key and write_char alone. A file
// of its own, as the one piece of the console layer above the console
// operations.
#include "line_editor.h"

LineBuffer line_buffer;

void reset_line_editor() { line_buffer = LineBuffer{}; }

namespace {

// The line editor's own keys, as plain key codes; Backspace erases one
// character as Ctrl-S does, Esc the line as Ctrl-A does, Enter ends it.
constexpr unsigned char key_ctrl_a = 1;   // erase the line
constexpr unsigned char key_ctrl_d = 4;   // recall one character
constexpr unsigned char key_ctrl_f = 6;   // recall the rest
constexpr unsigned char key_ctrl_s = 19;  // erase one character
constexpr unsigned char first_text_code = 32;

// What write_char does with these codes.
constexpr unsigned char char_backspace = 8;
constexpr unsigned char char_line_feed = 10;
constexpr unsigned char char_carriage_return = 13;

void echo_erase() {
    write_char(char_backspace);
    write_char(' ');
    write_char(char_backspace);
}

}  // namespace

ByteString read_line() {
    LineBuffer& buffer = line_buffer;
    int position = 0;
    int furthest = 0;  // the furthest position this call has reached

    // Ctrl-D and Ctrl-F take back what the buffer holds from the position on:
    // the previous line, or characters this call removed.
    auto recall_one = [&]() {
        const int limit = buffer.previous_length > furthest ? buffer.previous_length : furthest;
        if (position >= limit) return false;
        write_char(buffer.chars[position]);
        ++position;
        if (position > furthest) furthest = position;
        return true;
    };

    for (;;) {
        mark_line_length(position);
        const KeyEvent key = read_key();
        if (key.kind != KeyKind::Plain) continue;
        const unsigned char c = key.code;
        if (c >= first_text_code) {
            if (position < LineBuffer::capacity) {
                buffer.chars[position++] = c;
                if (position > furthest) furthest = position;
                write_char(c);
            }
        } else if (c == key_backspace || c == key_ctrl_s) {
            if (position > 0) {
                --position;
                echo_erase();
            }
        } else if (c == key_escape || c == key_ctrl_a) {
            while (position > 0) {
                --position;
                echo_erase();
            }
        } else if (c == key_ctrl_d) {
            recall_one();
        } else if (c == key_ctrl_f) {
            while (recall_one()) continue;
        } else if (c == key_enter) {
            write_char(char_carriage_return);
            write_char(char_line_feed);
            buffer.previous_length = position;
            mark_line_length(-1);
            ByteString line;
            for (int i = 0; i < position; ++i) line.append(buffer.chars[i]);
            return line;
        }
    }
}
