#pragma once
// libvterm, a real terminal emulator, as the tests and the benchmarks read
// it: bytes in, cells with PC colours, the cursor and the bell out. It needs
// no pty: the screen encoder's unit tests feed it the encoder's bytes, and
// PtyTerminal feeds it a program's output.
#include <vterm.h>

#include <string>
#include <string_view>

#include "cp437_terminal_reader.h"

struct TermCell {    // one cell as libvterm shows it
    char32_t glyph;  // U+0020 for an empty cell
    int fg, bg;      // resolved PC colour number 0-15; -1 = terminal default colour,
                     // -2 = a colour that is no PC colour
    bool blink, bold, reverse;
};

struct EmulatorOptions {
    int columns = 80, rows = 25;
    bool alternate_screen = false;                // the emulator keeps an alternate screen (CSI ?1049 h)
    bool answer_queries = true;                   // false: the emulator's answers to the program's queries are dropped
    bool cp437_terminal = false;                  // read the output as a code page 437 terminal of CTerm's kind does:
                                                  // each byte its PC glyph, NUL-literals in doorway mode, SGR 1 bright
    bool default_colours_are_pc_colours = false;  // the terminal's default colours read as light grey on black
    bool bold_is_bright = false;                  // SGR 1 makes colours 0-7 bright, as in terminals without SGR 90-97
};

// The PC colour number 0-15 a libvterm colour stands for: the 16 indexed
// colours by their ANSI order, the 256-colour cube and RGB by the VGA
// palette. -1 for the terminal's default colour, -2 for any other colour.
int pc_colour_of(const VTermColor& colour, bool foreground);

class TerminalEmulator {
public:
    explicit TerminalEmulator(EmulatorOptions options = {});
    ~TerminalEmulator();
    TerminalEmulator(const TerminalEmulator&) = delete;
    TerminalEmulator& operator=(const TerminalEmulator&) = delete;

    // Bytes as the program wrote them, read as this terminal reads them
    // (through the code page 437 reader on such a terminal).
    void feed(std::string_view bytes);
    // UTF-8 straight into libvterm, as if the program wrote it; the answers
    // to it are dropped, for they would reach no one.
    void feed_utf8(std::string_view bytes);
    // Types the keys these xterm bytes stand for (Up, Down, F10, Enter,
    // Backspace, or plain characters) through the emulator's keyboard, so
    // that they come in the modes the program has chosen (cursor keys as CSI
    // or SS3), as from a real xterm.
    void type_keys(std::string_view xterm_bytes);
    // What the terminal sent since the last call: its answers to queries and
    // the keys typed, for the program's input.
    std::string take_sent();

    TermCell cell(int x, int y) const;               // 1-based column, row; a blank default cell outside the screen
    VTermScreenCell vterm_cell(int x, int y) const;  // libvterm's own cell, for its colours as sent
    std::string row_text(int y) const;               // UTF-8 of the row, trailing blanks kept
    int cursor_x() const;                            // 1-based
    int cursor_y() const;
    bool cursor_visible() const;
    int bells() const;  // how many BEL the terminal has rung so far
    int columns() const;
    int rows() const;
    const EmulatorOptions& options() const;
    bool doorway() const;  // a code page 437 terminal: doorway mode is on now
    void resize(int columns, int rows);

private:
    void write(std::string_view utf8);

    EmulatorOptions options_;
    VTerm* vterm_ = nullptr;
    VTermScreen* screen_ = nullptr;
    Cp437TerminalReader cp437_reader_;
    std::string sent_;  // what the emulator wrote, still to be taken
    bool cursor_visible_ = true;
    int bells_ = 0;

    friend struct TerminalEmulatorCallbacks;
};
