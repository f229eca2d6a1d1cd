#pragma once
// Screen sources: the readable, diffable text form of a ScreenImage, and the
// raw 4000-byte form that text-mode art editors open as a plain binary screen.
// Used by the build (to make the program's byte tables) and by artists through
// screentool; never by the program itself.
//
// A source has three sections, in any order:
//
//   [legend]      one line per attribute symbol:   k = 08  dark grey on black
//   [glyphs]      25 rows  |<80 code page 437 glyphs as UTF-8>|
//   [attributes]  25 rows  |<80 legend symbols>|
//
// Lines beginning with '#' are comments and blank lines are skipped, anywhere.
// A row is framed by '|' on both sides so that trailing blanks stay visible;
// only blanks may follow the closing '|'. The glyph layer shows each code as
// its code page 437 picture; code 0x00, whose picture is a blank like 0x20,
// is written as U+2400 (the symbol for NUL). A legend symbol is any single
// character except a blank, '|' and '#'.
#include <string>
#include <string_view>
#include <vector>

#include "console_types.h"

// One problem in a source, at a 1-based line and column (columns count
// characters, not bytes, so that column c+1 of a row is screen column c).
struct SourceError {
    int line;
    int column;
    std::string message;
};

struct ParsedScreen {
    ScreenImage image{};
    std::vector<SourceError> errors;  // empty when the source is sound
};

ParsedScreen parse_screen_source(std::string_view text);

// "file:line:column: error: message", the form editors and compilers use.
std::string format_source_error(std::string_view file_name, const SourceError& error);

// A source that parses back to exactly this image. The legend names every
// attribute the image uses: a black-background, steady attribute gets its
// foreground's hex digit (0-9, a-f), any other one a capital letter or, when
// those run out, another symbol. The title goes into a leading comment.
std::string write_screen_source(const ScreenImage& image, std::string_view title);

// Rewrites a sound source so that it shows image, keeping everything else
// as it stands: comments, the legend and its order, each cell's symbol where
// its attribute is unchanged (else the legend's first symbol for the new
// attribute; attributes the legend lacks get new entries after its last).
// So a screen edited elsewhere comes back as a diff of the cells that changed.
// Returns false, with the source's errors, when the source is not sound.
bool update_screen_source(std::string_view text, const ScreenImage& image, std::string& updated,
                          std::vector<SourceError>& errors);

// "blinking yellow on black", "light cyan on cyan".
std::string describe_attribute(unsigned char attribute);

// The raw form: exactly 4000 bytes, or 4000 bytes followed by the metadata
// record that art editors append (an optional 0x1A, an optional comment block
// and a 128-byte record starting "SAUCE00"), which is dropped. On failure
// returns false and says why in problem.
bool read_raw_screen(std::string_view bytes, ScreenImage& image, std::string& problem);
std::string raw_screen_bytes(const ScreenImage& image);

// The image as a terminal shows it: SGR colours per cell (the 16 ANSI
// colours, or 24-bit VGA colours when truecolor), blink as SGR 5, rows ended
// by a colour reset and a newline.
std::string ansi_rendering(const ScreenImage& image, bool truecolor);

// C++ source defining `const ScreenImage <name>` with the image's bytes.
std::string image_table_definition(std::string_view name, const ScreenImage& image);
