// The notice shown instead of the page while the terminal is too small for
// it, in the terminal's own colours with the cursor hidden: the words and
// where they go are the presentation's, the bytes that put them there this
// file's.
#include "page_planner.h"
#include "pen_and_moves.h"
#include "screen_encoder.h"

using namespace screen_encoding;

void encode_size_notice(TerminalPicture& picture, const SizeNotice& notice, const EncoderSettings& settings,
                        Frame& frame) {
    clear_terminal(picture, colour_default, settings, frame);
    if (settings.cursor_visibility) put(frame, "\x1b[?25l");
    picture.cursor_hidden = true;
    // The multiplication sign in UTF-8; code page 437 has none.
    const char* times = settings.charset == Charset::Utf8 ? "\xC3\x97" : "x";

    // Word by word from the top left, where the clear leaves the cursor: a
    // space between words of a row, a move to the start of the next.
    int y = 1;
    for (int i = 0; i < notice.count; ++i) {
        const NoticeWord& word = notice.words[i];
        if (word.y != y) {
            y = word.y;
            Piece move = absolute_move(word.x, word.y);
            put(frame, move);
        } else if (word.x > 1) {
            put(frame, " ");
        }
        if (word.times_sign)
            put(frame, times);
        else
            put(frame, word.text, word.shown);
    }
    forget_picture(picture);
    picture.cursor_hidden = true;
}
