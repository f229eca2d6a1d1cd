/*
 * Reads a line key by key, echoing as it goes, until Enter ends it. The characters stay in
 * line_buffer between calls; erasing only moves the position back, so the recall keys can still
 * find them.
 */
#include "keyboard.h"

LineBuffer line_buffer;

namespace {

// The space blanks the cell but moves the cursor on, hence the second 8.
void echo_erase() {
    write_char(8);
    write_char(' ');
    write_char(8);
}

}  // namespace

ByteString read_line() {
    LineBuffer& buffer = line_buffer;
    int position = 0;
    int furthest = 0;  // the furthest position this call has reached

    // Ctrl-D and Ctrl-F take back what the buffer holds from the position on:
    // the previous line, or characters this call removed.
    auto recall_one = [&]() {
        // After a returned "ab", typing "wxyz" and Esc leaves furthest 4 against 2, so Ctrl-F
        // restores all four.
        const int limit = buffer.previous_length > furthest ? buffer.previous_length : furthest;
        if (position >= limit) return false;
        write_char(buffer.chars[position]);
        ++position;
        if (position > furthest) furthest = position;
        return true;
    };

    for (;;) {
        const KeyEvent key = read_key();
        if (key.kind != KeyKind::Plain) continue;
        const unsigned char c = key.code;
        if (c >= 32) {
            // When full, the key is dropped without echo, keeping screen and buffer in step.
            if (position < LineBuffer::capacity) {
                buffer.chars[position++] = c;
                if (position > furthest) furthest = position;
                write_char(c);
            }
        } else if (c == 8 || c == 19) {
            if (position > 0) {
                --position;
                echo_erase();
            }
        } else if (c == 27 || c == 1) {
            while (position > 0) {
                --position;
                echo_erase();
            }
        } else if (c == 4) {
            recall_one();
        } else if (c == 6) {
            while (recall_one()) {
            }
        } else if (c == 13) {
            write_char(13);
            write_char(10);
            // Characters beyond this length stay stored but cannot be recalled by the next call.
            buffer.previous_length = position;
            ByteString line;
            for (int i = 0; i < position; ++i) line.append(buffer.chars[i]);
            return line;
        }
    }
}
