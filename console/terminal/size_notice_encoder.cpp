// The notice shown instead of the page while the terminal is too small for
// it: the size it is and the size it needs, word-wrapped to its width, in the
// terminal's own colours with the cursor hidden.
#include "page_planner.h"
#include "pen_and_moves.h"
#include "screen_encoder.h"

using namespace screen_encoding;

void encode_size_notice(TerminalPicture& picture, int columns, int rows, const EncoderSettings& settings,
                        Frame& frame) {
    clear_terminal(picture, colour_default, settings, frame);
    if (settings.cursor_visibility) put(frame, "\x1b[?25l");
    picture.cursor_hidden = true;
    // The multiplication sign in UTF-8; code page 437 has none.
    const char* times = settings.charset == Charset::utf8 ? "\xC3\x97" : "x";

    // The sentence, word by word, wrapped to the terminal's width.
    Piece now_columns, now_rows;
    now_columns.add_number(columns);
    now_columns.add('\0');
    now_rows.add_number(rows);
    now_rows.add('\0');
    const char* words[] = {"This", "terminal", "is", now_columns.bytes, times, now_rows.bytes,
                           "characters;", "kyxapp", "needs", "at", "least", "80", times, "25.",
                           "Please", "make", "it", "larger."};
    int x = 1, y = 1;
    for (const char* word : words) {
        int width = 0;  // columns: UTF-8 continuation bytes take none
        for (const char* c = word; *c; ++c)
            if ((static_cast<unsigned char>(*c) & 0xC0) != 0x80) ++width;
        if (x > 1 && x + 1 + width - 1 > columns) {
            ++y;
            x = 1;
            if (y > rows) break;
            Piece move = absolute_move(1, y);
            put(frame, move);
        } else if (x > 1) {
            put(frame, " ");
            ++x;
        }
        // A word wider than the whole terminal is cut at its edge.
        int shown = 0;
        for (const char* c = word; *c; ++c) {
            const bool starts = (static_cast<unsigned char>(*c) & 0xC0) != 0x80;
            if (starts && x + shown > columns) break;
            if (starts) ++shown;
            put(frame, c, 1);
        }
        x += shown;
    }
    forget_picture(picture);
    picture.cursor_hidden = true;
}
