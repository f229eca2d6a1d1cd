// The screen encoder's public face: a frame is the page (by the page
// planner), the model's new bells, the cursor placed where the model has it,
// and, when large, the whole framed as one synchronized update.
#include "screen_encoder.h"

#include <cstddef>
#include <cstring>

#include "page_planner.h"
#include "pen_and_moves.h"

using namespace screen_encoding;

namespace {

constexpr char sync_begin[] = "\x1b[?2026h";
constexpr char sync_end[] = "\x1b[?2026l";
constexpr int sync_length = 8;
// Frames longer than this are sent as one synchronized update, so that a
// terminal that knows the mode shows no half-drawn page.
constexpr int sync_threshold = 256;
constexpr unsigned max_bells_per_frame = 4;

// Wraps the frame's bytes from start on in one synchronized update when it
// is large; the room for the opening mark was kept at start.
void close_frame(Frame& frame, int start, const EncoderSettings& settings) {
    const int body = frame.length - start - sync_length;
    if (body > sync_threshold && settings.synchronized_update) {
        std::memcpy(frame.bytes + start, sync_begin, sync_length);
        put(frame, sync_end, sync_length);
    } else {
        std::memmove(frame.bytes + start, frame.bytes + start + sync_length, static_cast<std::size_t>(body));
        frame.length -= sync_length;
    }
}

}  // namespace

void forget_picture(TerminalPicture& picture) {
    picture.pen = pen_unknown;
    picture.cursor_x = 0;
    picture.cursor_y = 0;
    picture.model_known = false;
}

void encode_frame(TerminalPicture& picture, const ScreenModel& model, bool blink_visible,
                  const EncoderSettings& settings, Frame& frame) {
    if (settings.native_blink) blink_visible = true;  // the terminal blinks: glyphs always
    const int start = frame.length;
    put(frame, sync_begin, sync_length);  // a place for it; close_frame decides
    // The rows that differ from the last frame's model, compared once.
    constexpr int row_bytes = screen_columns * 2;
    bool changed[screen_rows];
    int changed_rows = 0;
    for (int y = 0; y < screen_rows; ++y) {
        changed[y] = !picture.model_known || std::memcmp(picture.model_shown.bytes + y * row_bytes,
                                                         model.page.bytes + y * row_bytes, row_bytes) != 0;
        changed_rows += changed[y];
    }
    encode_page(picture, model, changed, changed_rows, blink_visible, settings, frame);

    for (unsigned rung = 0; picture.beeps != model.beeps; ++picture.beeps)
        if (rung++ < max_bells_per_frame) put(frame, "\a");
    move_to(picture, model.cursor_x, model.cursor_y, settings, frame);
    if (picture.cursor_hidden) {
        if (settings.cursor_visibility) put(frame, "\x1b[?25h");
        picture.cursor_hidden = false;
    }
    picture.model_known = true;
    picture.blink_shown = blink_visible;
    close_frame(frame, start, settings);
    if (frame.overflowed) forget_picture(picture);
}
