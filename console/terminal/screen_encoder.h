#pragma once
// Turns the screen model into terminal bytes. Pure code: it keeps a picture
// of what the terminal shows and writes the fewest bytes that make the
// terminal show the model, into a frame that the caller writes at once.
#include <cstdint>

#include "console_types.h"
#include "presentation.h"
#include "screen_model.h"
#include "terminal_profile.h"

// Colour values of TerminalPicture besides the attributes: 0x00-0x7F, and
// 0x80-0xFF where the terminal blinks on its own.
constexpr std::uint16_t colour_default = 0x100;  // a cell erased in the terminal's own colours
constexpr int pen_default = -1;                  // the pen after SGR 0
constexpr int pen_unknown = -2;                  // nothing is known: the next frame repaints all

// What the terminal shows of the page, as far as the encoder knows.
struct TerminalPicture {
    unsigned char glyphs[screen_cells] = {};   // the code page 437 byte on show, blanks as 0x20
    std::uint16_t colours[screen_cells] = {};  // the attribute on show (the blink bit only where the terminal
                                               // blinks); a blank's foreground is whatever the pen had: only its
                                               // background shows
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
    bool blink_shown = true;            // the blink phase the last frame showed
    bool row_blinks[screen_rows] = {};  // the row held a blinking cell then
};

struct Frame {
    static constexpr int capacity = 128 * 1024;  // more than the costliest full repaint
    char bytes[capacity];
    int length = 0;
    bool overflowed = false;
};

// Whether a code page 437 code stands on a control code (0x00-0x1F, 0x7F).
bool on_control_code(unsigned char code);

// The printable byte that stands in for a glyph on a control code where the
// terminal has no means to show it (the code itself for any other glyph).
unsigned char control_look_alike(unsigned char code);

// The terminal's content is no longer known (start, resize, resume, a notice
// on show): the next frame clears the terminal and paints the whole page.
void forget_picture(TerminalPicture& picture);

// Appends to frame the bytes that make the terminal show the model, with
// blinking cells showing their glyph or, when blink_visible is false, a blank
// in their colours (where the terminal blinks on its own, blinking cells are
// sent with SGR 5 instead); then places the cursor where the model has it and
// rings the model's new bells. Updates the picture to match. Large frames are
// framed as one synchronized update where the terminal knows it.
void encode_frame(TerminalPicture& picture, const ScreenModel& model, bool blink_visible,
                  const EncoderSettings& settings, Frame& frame);

// Appends the notice that stands in for the page in a terminal too small for
// it, its words where the presentation laid them out (lay_out_size_notice),
// and forgets the picture.
void encode_size_notice(TerminalPicture& picture, const SizeNotice& notice, const EncoderSettings& settings,
                        Frame& frame);
