#pragma once
// Code page 437 and Unicode: each code's glyph as a character and back, and
// the UTF-8 that carries them to and from a terminal or a file name. Pure,
// shared by the backends, the file names and the reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

// Code page 437 as glyphs: every one of the 256 codes is a picture, the
// control codes below 0x20 and 0x7F included (0x00 is shown as a space).
char32_t cp437_to_unicode(unsigned char code);

// The code page 437 byte that shows this character, or -1 where the code
// page has none. Ordinary ASCII maps to itself; a few look-alikes (Greek
// beta, micro, ohm) map to the glyph that shows them.
int unicode_to_cp437(char32_t c);

// Writes the UTF-8 form of c into out (at least 4 bytes); returns its length.
int encode_utf8(char32_t c, char* out);

// Decodes the UTF-8 character at text[pos] into out and moves pos past it;
// false, with pos and out as they were, on a malformed, overlong or
// truncated sequence or a surrogate.
bool decode_utf8(std::string_view text, std::size_t& pos, char32_t& out);
