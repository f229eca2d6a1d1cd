#pragma once
// Reads a program's output as a code page 437 terminal of CTerm's
// kind does and turns it into the UTF-8 that a UTF-8 emulator (libvterm)
// shows alike. Each byte 0x80-0xFF becomes its PC glyph; the control codes
// that such a terminal does not act on (all but NUL, BEL, BS, HT, LF, CR and
// ESC) are drawn as their glyphs too; in doorway mode (CSI = 255 h until
// CSI = 255 l) NUL and the byte after it are that byte's glyph, and outside
// it a NUL is nothing. Escape sequences are ASCII and pass unchanged.
#include <string>
#include <string_view>

#include "cp437.h"

class Cp437TerminalReader {
public:
    std::string read(std::string_view bytes) {
        std::string out;
        for (const char ch : bytes) {
            const auto c = static_cast<unsigned char>(ch);
            if (literal_next_) {
                literal_next_ = false;
                glyph(out, c);
                continue;
            }
            recent_ = (recent_ + static_cast<char>(c));
            if (recent_.size() > 8) recent_.erase(0, recent_.size() - 8);
            if (recent_.size() >= 7 && recent_.compare(recent_.size() - 7, 6, "\x1b[=255") == 0) {
                if (c == 'h') doorway_ = true;
                if (c == 'l') doorway_ = false;
            }
            if (c == 0) {
                literal_next_ = doorway_;
            } else if (c >= 0x80 || (c < 0x20 && !acted_on(c)) || c == 0x7F) {
                glyph(out, c);
            } else {
                out += static_cast<char>(c);
            }
        }
        return out;
    }
    bool doorway() const { return doorway_; }

private:
    static bool acted_on(unsigned char c) {
        return c == 0x07 || c == 0x08 || c == 0x09 || c == 0x0A || c == 0x0D || c == 0x1B;
    }
    static void glyph(std::string& out, unsigned char c) {
        char utf8[4];
        out.append(utf8, static_cast<std::size_t>(encode_utf8(c == 0 ? U' ' : cp437_to_unicode(c), utf8)));
    }

    bool doorway_ = false;
    bool literal_next_ = false;
    std::string recent_;
};
