#include "screen_encoder.h"

#include <cstddef>
#include <cstring>

#include "byte_builder.h"
#include "cp437.h"

namespace {

constexpr std::uint32_t vga_palette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

constexpr char sync_begin[] = "\x1b[?2026h";
constexpr char sync_end[] = "\x1b[?2026l";
constexpr int sync_length = 8;
// Frames longer than this are sent as one synchronized update, so that a
// terminal that knows the mode shows no half-drawn page.
constexpr int sync_threshold = 256;
// A run of at least this many blanks to paint is erased rather than written.
constexpr int erase_threshold = 8;
constexpr unsigned max_bells_per_frame = 4;

// One piece of bytes, built before choosing among several.
using Piece = ByteBuilder<48>;

void put(Frame& frame, const char* bytes, int length) {
    if (frame.length + length > Frame::capacity) {
        frame.overflowed = true;
        return;
    }
    std::memcpy(frame.bytes + frame.length, bytes, static_cast<std::size_t>(length));
    frame.length += length;
}
void put(Frame& frame, const char* text) { put(frame, text, static_cast<int>(std::strlen(text))); }
void put(Frame& frame, const Piece& piece) { put(frame, piece.bytes, piece.length); }

// PC colour numbers run blue-green-red, ANSI ones red-green-blue.
int ansi_colour(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

void add_colour(Piece& piece, bool foreground, int pc, ColourMode mode) {
    if (mode == ColourMode::truecolor) {
        const std::uint32_t rgb = vga_palette[pc];
        piece.add(foreground ? "38;2;" : "48;2;");
        piece.add_number(static_cast<int>(rgb >> 16));
        piece.add(';');
        piece.add_number(static_cast<int>((rgb >> 8) & 0xFF));
        piece.add(';');
        piece.add_number(static_cast<int>(rgb & 0xFF));
    } else if (foreground) {
        piece.add_number((pc & 8 ? 90 : 30) + ansi_colour(pc & 7));
    } else {
        piece.add_number(40 + ansi_colour(pc & 7));
    }
}

// Changes the pen to the colours of an attribute (0x00-0x7F), sending only
// the half that differs.
void set_pen(TerminalPicture& picture, int colours, const EncoderSettings& settings, Frame& frame) {
    if (picture.pen == colours) return;
    const bool known = picture.pen >= 0;
    const int foreground = colours & 0x0F;
    const int background = colours >> 4;
    Piece piece;
    piece.add("\x1b[");
    bool first = true;
    if (!known || (picture.pen & 0x0F) != foreground) {
        add_colour(piece, true, foreground, settings.colours);
        first = false;
    }
    if (!known || (picture.pen >> 4) != background) {
        if (!first) piece.add(';');
        add_colour(piece, false, background, settings.colours);
    }
    piece.add('m');
    put(frame, piece);
    picture.pen = colours;
}

// The absolute move: CSI row ; column H, with the defaults left out.
Piece absolute_move(int x, int y) {
    Piece p;
    p.add("\x1b[");
    if (y != 1 || x != 1) p.add_number(y);
    if (x != 1) {
        p.add(';');
        p.add_number(x);
    }
    p.add('H');
    return p;
}

void add_relative(Piece& p, int count, char final) {
    p.add("\x1b[");
    if (count != 1) p.add_number(count);
    p.add(final);
}

// The shortest way along a row from column from to column to.
Piece horizontal_move(int from, int to) {
    Piece best;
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
    Piece from_start;
    from_start.add('\r');
    if (to > 1) add_relative(from_start, to - 1, 'C');
    if (from_start.length < best.length) best = from_start;
    Piece absolute;
    absolute.add("\x1b[");
    absolute.add_number(to);
    absolute.add('G');
    if (absolute.length < best.length) best = absolute;
    return best;
}

// The shortest way from row from to row to in the same column.
Piece vertical_move(int from, int to) {
    Piece best;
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
    Piece absolute;
    absolute.add("\x1b[");
    absolute.add_number(to);
    absolute.add('d');
    if (absolute.length < best.length) best = absolute;
    return best;
}

// Bytes of the glyph a picture cell shows.
int glyph_length(unsigned char code) {
    char utf8[4];
    return encode_utf8(cp437_to_unicode(code), utf8);
}

void put_glyph(Frame& frame, unsigned char code) {
    char utf8[4];
    put(frame, utf8, encode_utf8(cp437_to_unicode(code), utf8));
}

// Moves the terminal's cursor to (x, y) the cheapest way: by a cursor
// sequence, or by writing again the cells before the target on the same row
// when they are on show in the pen's colours already.
void move_to(TerminalPicture& picture, int x, int y, Frame& frame) {
    if (picture.cursor_x == x && picture.cursor_y == y) return;
    Piece best = absolute_move(x, y);
    if (picture.cursor_x > 0) {
        Piece relative = vertical_move(picture.cursor_y, y);
        relative.add(horizontal_move(picture.cursor_x, x));
        if (relative.length < best.length) best = relative;
        if (picture.cursor_y == y && picture.cursor_x < x) {
            int cost = 0;
            for (int cx = picture.cursor_x; cx < x && cost <= best.length; ++cx) {
                const int at = (y - 1) * screen_columns + (cx - 1);
                if (picture.colours[at] != picture.pen) {
                    cost = best.length + 1;
                    break;
                }
                cost += glyph_length(picture.glyphs[at]);
            }
            if (cost < best.length) {
                for (int cx = picture.cursor_x; cx < x; ++cx)
                    put_glyph(frame, picture.glyphs[(y - 1) * screen_columns + (cx - 1)]);
                picture.cursor_x = x;
                return;
            }
        }
    }
    put(frame, best);
    picture.cursor_x = x;
    picture.cursor_y = y;
}

void clear_terminal(TerminalPicture& picture, Frame& frame) {
    // CAN first: it ends any sequence that an interrupted write left open.
    put(frame, "\x18\x1b[0m\x1b[H\x1b[2J");
    std::memset(picture.glyphs, ' ', sizeof picture.glyphs);
    std::memset(picture.colours, colour_default, sizeof picture.colours);
    picture.pen = pen_default;
    picture.cursor_x = 1;
    picture.cursor_y = 1;
    picture.model_known = false;
}

// Wraps the frame's bytes from start on in one synchronized update when it
// is large; the room for the opening mark was kept at start.
void close_frame(Frame& frame, int start) {
    const int body = frame.length - start - sync_length;
    if (body > sync_threshold) {
        std::memcpy(frame.bytes + start, sync_begin, sync_length);
        put(frame, sync_end, sync_length);
    } else {
        std::memmove(frame.bytes + start, frame.bytes + start + sync_length, static_cast<std::size_t>(body));
        frame.length -= sync_length;
    }
}

}  // namespace

std::uint32_t vga_colour(int pc_colour) { return vga_palette[pc_colour & 15]; }

void forget_picture(TerminalPicture& picture) {
    picture.pen = pen_unknown;
    picture.cursor_x = 0;
    picture.cursor_y = 0;
    picture.model_known = false;
}

void encode_frame(TerminalPicture& picture, const ScreenModel& model, bool blink_visible,
                  const EncoderSettings& settings, Frame& frame) {
    const int start = frame.length;
    put(frame, sync_begin, sync_length);  // a place for it; close_frame decides
    if (picture.pen == pen_unknown) clear_terminal(picture, frame);

    constexpr int row_bytes = screen_columns * 2;
    for (int y = 1; y <= screen_rows; ++y) {
        const unsigned char* model_row = model.page.bytes + (y - 1) * row_bytes;
        unsigned char* shown_row = picture.model_shown.bytes + (y - 1) * row_bytes;
        // The terminal shows this row as encoded last time: nothing to do
        // unless the row changed or its blinking cells change phase.
        if (picture.model_known && (!picture.row_blinks[y - 1] || blink_visible == picture.blink_shown) &&
            std::memcmp(model_row, shown_row, row_bytes) == 0)
            continue;
        std::memcpy(shown_row, model_row, row_bytes);
        bool blinks = false;
        for (int i = 1; i < row_bytes; i += 2) blinks |= (model_row[i] & 0x80) != 0;
        picture.row_blinks[y - 1] = blinks;

        int x = 1;
        while (x <= screen_columns) {
            const int at = (y - 1) * screen_columns + (x - 1);
            const unsigned char attribute = model.page.bytes[at * 2 + 1];
            unsigned char glyph = model.page.bytes[at * 2];
            if (glyph == 0 || ((attribute & 0x80) && !blink_visible)) glyph = ' ';
            const unsigned char colours = attribute & 0x7F;
            if (picture.glyphs[at] == glyph && picture.colours[at] == colours) {
                ++x;
                continue;
            }
            if (glyph == ' ' && settings.background_erase) {
                // A run of blanks in one colour: erase it in one go when that is shorter.
                int run = 0, differing = 0;
                for (int rx = x; rx <= screen_columns; ++rx) {
                    const int r = (y - 1) * screen_columns + (rx - 1);
                    const unsigned char ra = model.page.bytes[r * 2 + 1];
                    const unsigned char rg = model.page.bytes[r * 2];
                    const bool blank = rg == 0 || rg == ' ' || ((ra & 0x80) && !blink_visible);
                    if (!blank || (ra & 0x7F) != colours) break;
                    ++run;
                    if (picture.glyphs[r] != ' ' || picture.colours[r] != colours) ++differing;
                }
                if (differing >= erase_threshold) {
                    move_to(picture, x, y, frame);
                    set_pen(picture, colours, settings, frame);
                    Piece erase;
                    add_relative(erase, run, 'X');
                    put(frame, erase);
                    std::memset(picture.glyphs + at, ' ', static_cast<std::size_t>(run));
                    std::memset(picture.colours + at, colours, static_cast<std::size_t>(run));
                    x += run;
                    continue;
                }
            }
            move_to(picture, x, y, frame);
            set_pen(picture, colours, settings, frame);
            put_glyph(frame, glyph);
            picture.glyphs[at] = glyph;
            picture.colours[at] = colours;
            // In the last column the cursor stays put (auto-wrap is off), but
            // terminals differ in what they remember there: move afresh.
            if (x < screen_columns)
                ++picture.cursor_x;
            else
                picture.cursor_x = 0;
            ++x;
        }
    }

    for (unsigned rung = 0; picture.beeps != model.beeps; ++picture.beeps)
        if (rung++ < max_bells_per_frame) put(frame, "\a");
    move_to(picture, model.cursor_x, model.cursor_y, frame);
    if (picture.cursor_hidden) {
        put(frame, "\x1b[?25h");
        picture.cursor_hidden = false;
    }
    picture.model_known = true;
    picture.blink_shown = blink_visible;
    close_frame(frame, start);
    if (frame.overflowed) forget_picture(picture);
}

void encode_size_notice(TerminalPicture& picture, int columns, int rows, Frame& frame) {
    clear_terminal(picture, frame);
    put(frame, "\x1b[?25l");
    picture.cursor_hidden = true;

    // The sentence, word by word, wrapped to the terminal's width.
    Piece now_columns, now_rows;
    now_columns.add_number(columns);
    now_columns.add('\0');
    now_rows.add_number(rows);
    now_rows.add('\0');
    const char* words[] = {"This", "terminal", "is", now_columns.bytes, "\xC3\x97", now_rows.bytes,
                           "characters;", "kyxapp", "needs", "at", "least", "80", "\xC3\x97", "25.",
                           "Please", "make", "it", "larger."};
    int x = 1, y = 1;
    for (const char* word : words) {
        int width = 0;  // columns: UTF-8 continuation bytes take none
        for (const char* c = word; *c; ++c)
            if ((static_cast<unsigned char>(*c) & 0xC0) != 0x80) ++width;
        if (x > 1 && x + 1 + width - 1 > columns) {
            ++y;
            x = 1;
            if (y > rows) break;
            Piece move = absolute_move(1, y);
            put(frame, move);
        } else if (x > 1) {
            put(frame, " ");
            ++x;
        }
        // A word wider than the whole terminal is cut at its edge.
        int shown = 0;
        for (const char* c = word; *c; ++c) {
            const bool starts = (static_cast<unsigned char>(*c) & 0xC0) != 0x80;
            if (starts && x + shown > columns) break;
            if (starts) ++shown;
            put(frame, c, 1);
        }
        x += shown;
    }
    forget_picture(picture);
    picture.cursor_hidden = true;
}
