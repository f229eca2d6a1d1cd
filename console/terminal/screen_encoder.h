#pragma once
#include <cstdint>

#include "console_types.h"
#include "screen_model.h"

// Turns the screen model into terminal bytes. Pure code: it keeps a picture
// of what the terminal shows and writes the fewest bytes that make the
// terminal show the model, into a frame that the caller writes at once.

enum class ColourMode : std::uint8_t {
    ansi16,     // the 16 colours of the terminal's palette
    truecolor,  // the exact VGA palette as 24-bit colours
};

struct EncoderSettings {
    ColourMode colours = ColourMode::ansi16;
    bool background_erase = true;  // erasing fills cells with the current background colour
    // The terminal is exactly the page's size, so that a clear may paint all
    // of it in black; a larger one keeps its own colours outside the page.
    bool page_fills_terminal = false;
};

// Colour values of TerminalPicture besides the attributes 0x00-0x7F.
constexpr unsigned char colour_default = 0x80;  // a cell erased in the terminal's own colours
constexpr int pen_default = -1;                 // the pen after SGR 0
constexpr int pen_unknown = -2;                 // nothing is known: the next frame repaints all

// What the terminal shows of the page, as far as the encoder knows.
struct TerminalPicture {
    unsigned char glyphs[screen_cells] = {};   // the code page 437 byte on show, blanks as 0x20
    unsigned char colours[screen_cells] = {};  // the attribute on show without the blink bit; a blank's
                                               // foreground is whatever the pen had: only its background shows
    int cursor_x = 0;                          // 0: not known
    int cursor_y = 0;
    int pen = pen_unknown;  // colours that the next character gets: an attribute or pen_default
    bool cursor_hidden = false;
    unsigned beeps = 0;  // the model's bells sounded so far

    // The model page as the last frame encoded it, so that a row that has not
    // changed since costs one comparison instead of eighty cell tests.
    // Only valid while model_known; every loss of the picture clears it.
    ScreenImage model_shown{};
    bool model_known = false;
    bool blink_shown = true;               // the blink phase the last frame showed
    bool row_blinks[screen_rows] = {};     // the row held a blinking cell then
};

struct Frame {
    static constexpr int capacity = 128 * 1024;  // more than the costliest full repaint
    char bytes[capacity];
    int length = 0;
    bool overflowed = false;
};

// The terminal's content is no longer known (start, resize, resume, a notice
// on show): the next frame clears the terminal and paints the whole page.
void forget_picture(TerminalPicture& picture);

// Appends to frame the bytes that make the terminal show the model, with
// blinking cells showing their glyph or, when blink_visible is false, a blank
// in their colours; then places the cursor where the model has it and rings
// the model's new bells. Updates the picture to match. Large frames are
// framed as one synchronized update.
void encode_frame(TerminalPicture& picture, const ScreenModel& model, bool blink_visible,
                  const EncoderSettings& settings, Frame& frame);

// Appends a notice, for a terminal of columns x rows that is too small for
// the page, of the size it needs, and forgets the picture.
void encode_size_notice(TerminalPicture& picture, int columns, int rows, Frame& frame);
