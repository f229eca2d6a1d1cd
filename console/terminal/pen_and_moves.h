#pragma once
// The screen encoder's vocabulary: the bytes of pen changes (SGR), cursor
// moves and glyphs, and what a model cell shows on the terminal. Each piece
// is built by a template that writes either its bytes (Piece) or only their
// count (ByteCount), so that the row planner prices every candidate by the
// very code that writes it. They live here, static and inline, so that
// every file that prices with them has them as its own to optimise: the
// planner prices thousands of them per frame.
#include <cstdint>
#include <cstring>

#include "byte_builder.h"
#include "cp437.h"
#include "pc_colours.h"
#include "presentation.h"
#include "screen_encoder.h"

namespace screen_encoding {

// One piece of bytes, built before choosing among several.
using Piece = ByteBuilder<48>;

static inline void put(Frame& frame, const char* bytes, int length) {
    if (frame.length + length > Frame::capacity) {
        frame.overflowed = true;
        return;
    }
    std::memcpy(frame.bytes + frame.length, bytes, static_cast<std::size_t>(length));
    frame.length += length;
}
static inline void put(Frame& frame, const char* text) { put(frame, text, static_cast<int>(std::strlen(text))); }
static inline void put(Frame& frame, const Piece& piece) { put(frame, piece.bytes, piece.length); }

// Pen changes and cursor moves are built by templates that write either a
// Piece or a ByteCount, so that the planner prices them by the very code
// that writes them, without building their bytes.
struct ByteCount {
    int length = 0;
    void add(char) { ++length; }
    void add(const char* text) { length += static_cast<int>(std::strlen(text)); }
    void add(const ByteCount& other) { length += other.length; }
    void add_number(int n) {  // n >= 0
        do {
            ++length;
            n /= 10;
        } while (n > 0);
    }
};

template <typename Out>
static void add_colour(Out& piece, bool foreground, int pc, ColourMode mode) {
    if (mode == ColourMode::Truecolor) {
        piece.add(foreground ? "38;2;" : "48;2;");
        piece.add_number(vga_red(pc));
        piece.add(';');
        piece.add_number(vga_green(pc));
        piece.add(';');
        piece.add_number(vga_blue(pc));
    } else if (foreground) {
        piece.add_number(sgr_foreground(pc));
    } else {
        piece.add_number(sgr_background(pc));
    }
}

template <typename Out>
static void add_parameter(Out& piece, bool& first, int value) {
    if (!first) piece.add(';');
    piece.add_number(value);
    first = false;
}

// The pen of a PC terminal: colours 30-37 and 40-47, SGR 1 for a bright
// foreground and SGR 5 for blink, as the PC ANSI driver knows them. What
// must be switched off goes by SGR 22 and 25 where the terminal knows them,
// else by SGR 0 and everything again.
template <typename Out>
static Out classic_pen_change(int pen, int colours, const EncoderSettings& settings) {
    const bool known = pen >= 0;
    bool bold = known && is_bright(pen);
    bool blink = known && blinks(pen);
    int foreground = known ? foreground_of(pen) & 0x07 : -1;
    int background = known ? background_of(pen) : -1;
    const bool want_bold = is_bright(colours);
    const bool want_blink = blinks(colours);
    Out piece;
    piece.add("\x1b[");
    bool first = true;
    if ((bold && !want_bold) || (blink && !want_blink)) {
        if (settings.attribute_off_codes) {
            // Some terminals keep the bright colour after SGR 22: the
            // foreground is sent again.
            if (bold && !want_bold) {
                add_parameter(piece, first, 22);
                foreground = -1;
            }
            if (blink && !want_blink) add_parameter(piece, first, 25);
            bold = want_bold && bold;
            blink = want_blink && blink;
        } else {
            add_parameter(piece, first, 0);
            bold = blink = false;
            foreground = background = -1;
        }
    }
    if (want_bold && !bold) add_parameter(piece, first, 1);
    if (want_blink && !blink) add_parameter(piece, first, 5);
    const int wanted_foreground = foreground_of(colours) & 0x07;  // the bright bit goes as SGR 1
    if (foreground != wanted_foreground) add_parameter(piece, first, sgr_foreground(wanted_foreground));
    if (background != background_of(colours)) add_parameter(piece, first, sgr_background(background_of(colours)));
    piece.add('m');
    return piece;
}

// The bytes that change the pen from `pen` to the colours of an attribute
// (0x00-0x7F, with the blink bit where the terminal blinks), sending only
// what differs; nothing when they are the same.
template <typename Out = Piece>
static Out pen_change(int pen, int colours, const EncoderSettings& settings) {
    if (pen == colours) return {};
    if (settings.bright_by_bold) return classic_pen_change<Out>(pen, colours, settings);
    const bool known = pen >= 0;
    // Such a pen never holds the blink bit: only terminals that blink on
    // their own get it, and they take the pen changes above.
    const int foreground = foreground_of(colours);
    const int background = background_of(colours);
    Out piece;
    piece.add("\x1b[");
    bool first = true;
    if (!known || foreground_of(pen) != foreground) {
        add_colour(piece, true, foreground, settings.colours);
        first = false;
    }
    if (!known || background_of(pen) != background) {
        if (!first) piece.add(';');
        add_colour(piece, false, background, settings.colours);
    }
    piece.add('m');
    return piece;
}

static inline void set_pen(TerminalPicture& picture, int colours, const EncoderSettings& settings, Frame& frame) {
    put(frame, pen_change(picture.pen, colours, settings));
    picture.pen = colours;
}

// The absolute move: CSI row ; column H, with the defaults left out.
template <typename Out = Piece>
static Out absolute_move(int x, int y) {
    Out p;
    p.add("\x1b[");
    if (y != 1 || x != 1) p.add_number(y);
    if (x != 1) {
        p.add(';');
        p.add_number(x);
    }
    p.add('H');
    return p;
}

template <typename Out>
static void add_relative(Out& p, int count, char final) {
    p.add("\x1b[");
    if (count != 1) p.add_number(count);
    p.add(final);
}

// The absolute move CSI n final (to column n with 'G', to row n with 'd')
// in place of best where the terminal knows it and it is shorter.
template <typename Out>
static void prefer_absolute(Out& best, int to, char final, const EncoderSettings& settings) {
    if (!settings.column_row_moves) return;
    Out absolute;
    absolute.add("\x1b[");
    absolute.add_number(to);
    absolute.add(final);
    if (absolute.length < best.length) best = absolute;
}

// The shortest way along a row from column from to column to.
template <typename Out>
static Out horizontal_move(int from, int to, const EncoderSettings& settings) {
    Out best;
    if (from == to) return best;
    if (to > from) {
        add_relative(best, to - from, 'C');
    } else {
        if (from - to <= 4) {
            for (int i = from; i > to; --i) best.add('\b');
        } else {
            add_relative(best, from - to, 'D');
        }
    }
    Out from_start;
    from_start.add('\r');
    if (to > 1) add_relative(from_start, to - 1, 'C');
    if (from_start.length < best.length) best = from_start;
    prefer_absolute(best, to, 'G', settings);
    return best;
}

// The shortest way from row from to row to in the same column.
template <typename Out>
static Out vertical_move(int from, int to, const EncoderSettings& settings) {
    Out best;
    if (from == to) return best;
    if (to > from) {
        if (to - from <= 3) {
            for (int i = from; i < to; ++i) best.add('\n');  // raw mode: a line feed keeps the column
        } else {
            add_relative(best, to - from, 'B');
        }
    } else {
        add_relative(best, from - to, 'A');
    }
    prefer_absolute(best, to, 'd', settings);
    return best;
}

// The bytes of the glyph a picture cell shows, at least 4 bytes of room.
static inline int glyph_bytes(unsigned char code, const EncoderSettings& settings, char* out) {
    if (settings.charset == Charset::Utf8) return encode_utf8(cp437_to_unicode(code), out);
    if (!on_control_code(code)) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (settings.control_glyphs == ControlGlyphs::Doorway) {
        out[0] = '\0';  // in doorway mode, NUL shows the next byte as its glyph
        out[1] = static_cast<char>(code);
        return 2;
    }
    out[0] = static_cast<char>(control_look_alike(code));
    return 1;
}

// A glyph that shows nothing but the cell's background: its foreground colour
// does not matter.
static inline bool shows_background_only(unsigned char glyph) { return glyph == ' ' || glyph == 0xFF; }

// Whether a terminal cell in colours `shown` already looks like a cell of
// this glyph in colours `wanted`: for a blank the backgrounds alone count
// (neither its foreground nor its blink shows).
static inline bool looks_alike(unsigned char glyph, int shown, int wanted) {
    if (shows_background_only(glyph)) return shown != colour_default && same_background(shown, wanted);
    return shown == wanted;
}

static inline int glyph_length(unsigned char code, const EncoderSettings& settings) {
    char bytes[4];
    return glyph_bytes(code, settings, bytes);
}

static inline void put_glyph(Frame& frame, unsigned char code, const EncoderSettings& settings) {
    char bytes[4];
    put(frame, bytes, glyph_bytes(code, settings, bytes));
}

// The shortest cursor sequence from (from_x, from_y) to another place.
// Where its column is not known (0) but its row is, as after the last
// column was written, CR makes the column 1 for certain; where neither is
// known, only an absolute move will do.
template <typename Out>
static Out cursor_move_elsewhere(int from_x, int from_y, int x, int y, const EncoderSettings& settings);

// The shortest cursor sequence from (from_x, from_y) to (x, y): nothing when
// the cursor is there. The test stays apart from the search, so that the
// planner's many calls that need no move cost no call.
template <typename Out = Piece>
static inline Out cursor_move(int from_x, int from_y, int x, int y, const EncoderSettings& settings) {
    if (from_x == x && from_y == y) return {};
    return cursor_move_elsewhere<Out>(from_x, from_y, x, y, settings);
}

template <typename Out>
static Out cursor_move_elsewhere(int from_x, int from_y, int x, int y, const EncoderSettings& settings) {
    Out best = absolute_move<Out>(x, y);
    if (from_x > 0) {
        Out relative = vertical_move<Out>(from_y, y, settings);
        relative.add(horizontal_move<Out>(from_x, x, settings));
        if (relative.length < best.length) best = relative;
    } else if (from_y > 0) {
        Out from_start;
        from_start.add('\r');
        from_start.add(cursor_move<Out>(1, from_y, x, y, settings));
        if (from_start.length < best.length) best = from_start;
    }
    return best;
}

// The bytes of writing again the cells before column x on a row, from the
// cursor's column on, in `pen`: what they show already. More than `limit`
// when some cell would change or the writing is longer than limit.
template <typename GlyphOf, typename ColoursOf>
static int rewrite_length(int from, int x, int pen, int limit, GlyphOf glyph_of, ColoursOf colours_of,
                          const EncoderSettings& settings) {
    int length = 0;
    for (int cx = from; cx < x && length <= limit; ++cx) {
        if (pen < 0 || !looks_alike(glyph_of(cx), colours_of(cx), pen)) return limit + 1;
        length += glyph_length(glyph_of(cx), settings);
    }
    return length;
}

// Moves the terminal's cursor to (x, y) the cheapest way: by a cursor
// sequence, or by writing again the cells before the target on the same row
// when they are on show in the pen's colours already.
void move_to(TerminalPicture& picture, int x, int y, const EncoderSettings& settings, Frame& frame);

// The glyph a model cell shows: 0x00 is a space, and so is a blinking cell
// in its dark phase (blink_visible is always true where the terminal blinks)
// and a glyph drawn in its own background colour, which shows nothing but
// that background.
static inline unsigned char shown_glyph(unsigned char code, unsigned char attribute, bool blink_visible) {
    if (code == 0 || !cell_shows_glyph(attribute, blink_visible) ||
        foreground_of(attribute) == background_of(attribute))
        return ' ';
    return code;
}

// The colours a cell is sent in: the blink bit only where the terminal
// blinks on its own, and not for a blank, whose blink shows nothing.
static inline std::uint16_t shown_colours(unsigned char glyph, unsigned char attribute,
                                          const EncoderSettings& settings) {
    if (settings.native_blink && glyph != ' ') return attribute;
    return static_cast<std::uint16_t>(without_blink(attribute));
}

// The erase of count cells from the cursor on: ECH, or EL to the row's end.
static inline Piece erase_piece(int count, bool by_line) {
    Piece erase;
    if (by_line)
        erase.add("\x1b[K");
    else
        add_relative(erase, count, 'X');
    return erase;
}

}  // namespace screen_encoding
