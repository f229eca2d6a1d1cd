#pragma once
// The state of the Unix terminal's I/O layer, in one place: what the run
// keeps, and what the signal handlers read of it (the profile, the saved
// and raw modes, the wake pipe, whether the terminal is too small for the
// page).
#include <termios.h>

#include <cstdint>

#include "key_decoder.h"
#include "presentation.h"
#include "screen_encoder.h"
#include "terminal_profile.h"

namespace terminal_io {

// Everything the terminal layer keeps, in one place.
struct TerminalState {
    termios saved_modes{};  // as the terminal was found
    termios raw_modes{};
    int wake_pipe[2] = {-1, -1};  // signal handlers write here to end a poll
    TerminalProfile profile;      // what the terminal understands
    TerminalPicture picture;
    KeyDecoder decoder;
    Frame frame;
    unsigned char input[4096] = {};
    int input_used = 0;
    int input_length = 0;
    int empty_reads = 0;        // reads in a row that found nothing although the poll said input
    Presentation presentation;  // the terminal's size, the size notice, the blink
    bool query_pending = false;
    std::int64_t query_deadline_ms = 0;
};

extern TerminalState terminal;

}  // namespace terminal_io
