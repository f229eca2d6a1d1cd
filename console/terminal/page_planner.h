#pragma once
// The page strategy of the screen encoder: the rows a frame paints, on the
// terminal as it is or after a clear, whichever is shorter.
#include "screen_encoder.h"

namespace screen_encoding {

// Clears the terminal in its own colours (colour_default), or where erasing
// fills with the background colour, in the background of `colours`: the
// page's blanks of that background are painted already.
void clear_terminal(TerminalPicture& picture, int colours, const EncoderSettings& settings, Frame& frame);

// Makes the terminal show the model's page. Where erasing fills with the
// background colour and the page fills the terminal, a new page (most rows
// changed since the last frame, changed_rows of them) may be cheaper over a
// terminal cleared first in one background colour: black, or one of the two
// of most of the page's other blanks. The plans are compared by their length,
// clear included.
void encode_page(TerminalPicture& picture, const ScreenModel& model, const bool* changed, int changed_rows,
                 bool blink_visible, const EncoderSettings& settings, Frame& frame);

}  // namespace screen_encoding
