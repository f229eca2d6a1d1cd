#pragma once
// Whether a terminal shows a PC page: the one comparison of an emulator's
// cells (columns 1-80, rows 1-25) with a ScreenImage, which the end-to-end
// tests, the benchmarks and the screen encoder's unit tests share. Each
// image cell's glyph is its code page 437 character, its colours the low
// nibble (foreground) and bits 4-6 (background) of its attribute, bit 7 its
// blink.
#include <string>
#include <utility>
#include <vector>

#include "console_types.h"
#include "terminal_emulator.h"

// How a blinking cell shows.
enum class BlinkShown {
    EitherPhase,  // its glyph or a blank: the program blinks it, caught in either phase
    Glyph,        // the phase that shows the glyph
    Blank,        // the phase that shows only the background
    Attribute,    // the terminal blinks it: its glyph with the blink attribute (SGR 5); such a
                  // terminal also shows bright foregrounds as bold (SGR 1)
};

struct ScreenCheck {
    BlinkShown blink = BlinkShown::EitherPhase;
    // As a user sees it (false): a blank cell, or a glyph in its own
    // background colour, counts by its background alone, and a space is a
    // no-break space. Exactly as sent (true): that cell is a space (U+0020)
    // and every glyph the very one; the blink attribute only where `blink`
    // says, bold only for a bright foreground (or on a blank) on a terminal
    // that blinks itself, reverse never. Its foreground counts only where it
    // shows.
    bool exact = false;
    std::vector<std::pair<int, int>> skipped;  // cells (1-based column, row) that the caller checks on its own
    int reported = 10;                         // how many differing cells the report describes
};

struct ScreenDifferences {
    int count = 0;       // the differing cells
    std::string report;  // the first of them, one a line, each starting with a newline
    bool none() const { return count == 0; }
};

ScreenDifferences compare_screen(const TerminalEmulator& terminal, const ScreenImage& image,
                                 const ScreenCheck& check = {});
