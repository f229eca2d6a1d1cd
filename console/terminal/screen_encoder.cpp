#include "screen_encoder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "byte_builder.h"
#include "cp437.h"
#include "pc_colours.h"

namespace {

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

void add_colour(Piece& piece, bool foreground, int pc, ColourMode mode) {
    if (mode == ColourMode::truecolor) {
        piece.add(foreground ? "38;2;" : "48;2;");
        piece.add_number(vga_red(pc));
        piece.add(';');
        piece.add_number(vga_green(pc));
        piece.add(';');
        piece.add_number(vga_blue(pc));
    } else if (foreground) {
        piece.add_number((pc & 8 ? 90 : 30) + ansi_from_pc(pc & 7));
    } else {
        piece.add_number(40 + ansi_from_pc(pc & 7));
    }
}

void add_parameter(Piece& piece, bool& first, int value) {
    if (!first) piece.add(';');
    piece.add_number(value);
    first = false;
}

// The pen of a PC terminal: colours 30-37 and 40-47, SGR 1 for a bright
// foreground and SGR 5 for blink, as the PC ANSI driver knows them. What
// must be switched off goes by SGR 22 and 25 where the terminal knows them,
// else by SGR 0 and everything again.
void set_classic_pen(TerminalPicture& picture, int colours, const EncoderSettings& settings, Frame& frame) {
    const bool known = picture.pen >= 0;
    bool bold = known && (picture.pen & 0x08) != 0;
    bool blink = known && (picture.pen & 0x80) != 0;
    int foreground = known ? picture.pen & 0x07 : -1;
    int background = known ? (picture.pen >> 4) & 0x07 : -1;
    const bool want_bold = (colours & 0x08) != 0;
    const bool want_blink = (colours & 0x80) != 0;
    Piece piece;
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
    if (foreground != (colours & 0x07)) add_parameter(piece, first, 30 + ansi_from_pc(colours & 0x07));
    if (background != ((colours >> 4) & 0x07)) add_parameter(piece, first, 40 + ansi_from_pc((colours >> 4) & 0x07));
    piece.add('m');
    put(frame, piece);
    picture.pen = colours;
}

// Changes the pen to the colours of an attribute (0x00-0x7F, with the blink
// bit where the terminal blinks), sending only what differs.
void set_pen(TerminalPicture& picture, int colours, const EncoderSettings& settings, Frame& frame) {
    if (picture.pen == colours) return;
    if (settings.bright_by_bold) {
        set_classic_pen(picture, colours, settings, frame);
        return;
    }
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

// A blank shows only its background: the pen's foreground may stay as it is.
// Only where the pen's colours are not known are both halves set.
void set_background(TerminalPicture& picture, int colours, const EncoderSettings& settings, Frame& frame) {
    if (picture.pen >= 0) colours = (picture.pen & 0x8F) | (colours & 0x70);
    set_pen(picture, colours, settings, frame);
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
Piece horizontal_move(int from, int to, const EncoderSettings& settings) {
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
    if (!settings.column_row_moves) return best;
    Piece absolute;
    absolute.add("\x1b[");
    absolute.add_number(to);
    absolute.add('G');
    if (absolute.length < best.length) best = absolute;
    return best;
}

// The shortest way from row from to row to in the same column.
Piece vertical_move(int from, int to, const EncoderSettings& settings) {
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
    if (!settings.column_row_moves) return best;
    Piece absolute;
    absolute.add("\x1b[");
    absolute.add_number(to);
    absolute.add('d');
    if (absolute.length < best.length) best = absolute;
    return best;
}

// Printable look-alikes for the glyphs on control codes (0x00-0x1F, then
// 0x7F), for code page 437 terminals that would act on those bytes and have
// no means to show them literally.
constexpr unsigned char control_look_alikes[33] = {
    ' ',  'o',  'O',  '*',  '*',  '*',  '*',  0xF9,  // blank, faces, suits, bullet
    0xDB, 'o',  0xDB, '+',  '+',  'd',  'd',  '*',   // inverse bullet, circles, male, female, notes, sun
    '>',  '<',  0xB3, '!',  'P',  'S',  0xDC, 0xB3,  // triangles, up-down arrow, !!, pilcrow, section, bar
    '^',  'v',  '>',  '<',  0xC0, '-',  '^',  'v',   // arrows, right angle, left-right arrow, triangles
    '^',                                             // house (0x7F)
};


// The bytes of the glyph a picture cell shows, at least 4 bytes of room.
int glyph_bytes(unsigned char code, const EncoderSettings& settings, char* out) {
    if (settings.charset == Charset::utf8) return encode_utf8(cp437_to_unicode(code), out);
    if (!on_control_code(code)) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (settings.control_glyphs == ControlGlyphs::doorway) {
        out[0] = '\0';  // in doorway mode, NUL shows the next byte as its glyph
        out[1] = static_cast<char>(code);
        return 2;
    }
    out[0] = static_cast<char>(control_look_alike(code));
    return 1;
}

// A glyph that shows nothing but the cell's background: its foreground colour
// does not matter.
bool shows_background_only(unsigned char glyph) { return glyph == ' ' || glyph == 0xFF; }

// Whether a terminal cell in colours `shown` already looks like a cell of
// this glyph in colours `wanted`: for a blank the backgrounds alone count
// (neither its foreground nor its blink shows).
bool looks_alike(unsigned char glyph, int shown, int wanted) {
    if (shows_background_only(glyph))
        return shown != colour_default && ((shown >> 4) & 7) == ((wanted >> 4) & 7);
    return shown == wanted;
}

int glyph_length(unsigned char code, const EncoderSettings& settings) {
    char bytes[4];
    return glyph_bytes(code, settings, bytes);
}

void put_glyph(Frame& frame, unsigned char code, const EncoderSettings& settings) {
    char bytes[4];
    put(frame, bytes, glyph_bytes(code, settings, bytes));
}

// Moves the terminal's cursor to (x, y) the cheapest way: by a cursor
// sequence, or by writing again the cells before the target on the same row
// when they are on show in the pen's colours already.
void move_to(TerminalPicture& picture, int x, int y, const EncoderSettings& settings, Frame& frame) {
    if (picture.cursor_x == x && picture.cursor_y == y) return;
    Piece best = absolute_move(x, y);
    if (picture.cursor_x > 0) {
        Piece relative = vertical_move(picture.cursor_y, y, settings);
        relative.add(horizontal_move(picture.cursor_x, x, settings));
        if (relative.length < best.length) best = relative;
        if (picture.cursor_y == y && picture.cursor_x < x) {
            int cost = 0;
            for (int cx = picture.cursor_x; cx < x && cost <= best.length; ++cx) {
                const int at = (y - 1) * screen_columns + (cx - 1);
                if (picture.pen < 0 || !looks_alike(picture.glyphs[at], picture.colours[at], picture.pen)) {
                    cost = best.length + 1;
                    break;
                }
                cost += glyph_length(picture.glyphs[at], settings);
            }
            if (cost < best.length) {
                for (int cx = picture.cursor_x; cx < x; ++cx) {
                    const int at = (y - 1) * screen_columns + (cx - 1);
                    put_glyph(frame, picture.glyphs[at], settings);
                    picture.colours[at] = static_cast<std::uint16_t>(picture.pen);
                }
                picture.cursor_x = x;
                return;
            }
        }
    }
    put(frame, best);
    picture.cursor_x = x;
    picture.cursor_y = y;
}

// Clears the terminal in its own colours, or where erasing fills with the
// background colour, in light grey on black: the PC's own clear screen, which
// leaves the page's black blanks painted already.
void clear_terminal(TerminalPicture& picture, bool in_black, const EncoderSettings& settings, Frame& frame) {
    // CAN first: it ends any sequence that an interrupted write left open.
    if (settings.cancel_control) put(frame, "\x18");
    put(frame, in_black ? "\x1b[0;37;40m\x1b[H\x1b[2J" : "\x1b[0m\x1b[H\x1b[2J");
    std::memset(picture.glyphs, ' ', sizeof picture.glyphs);
    std::fill(std::begin(picture.colours), std::end(picture.colours), in_black ? 0x07 : colour_default);
    picture.pen = in_black ? 0x07 : pen_default;
    picture.cursor_x = 1;
    picture.cursor_y = 1;
    picture.model_known = false;
}

// Wraps the frame's bytes from start on in one synchronized update when it
// is large; the room for the opening mark was kept at start.
void close_frame(Frame& frame, int start, const EncoderSettings& settings) {
    const int body = frame.length - start - sync_length;
    if (body > sync_threshold && settings.synchronized_update) {
        std::memcpy(frame.bytes + start, sync_begin, sync_length);
        put(frame, sync_end, sync_length);
    } else {
        std::memmove(frame.bytes + start, frame.bytes + start + sync_length, static_cast<std::size_t>(body));
        frame.length -= sync_length;
    }
}

// The glyph a model cell shows: 0x00 is a space, and so is a blinking cell
// in its dark phase (blink_visible is always true where the terminal blinks)
// and a glyph drawn in its own background colour, which shows nothing but
// that background.
unsigned char shown_glyph(unsigned char code, unsigned char attribute, bool blink_visible) {
    if (code == 0 || ((attribute & 0x80) && !blink_visible) || (attribute & 0x0F) == ((attribute >> 4) & 0x07))
        return ' ';
    return code;
}

// The colours a cell is sent in: the blink bit only where the terminal
// blinks on its own, and not for a blank, whose blink shows nothing.
std::uint16_t shown_colours(unsigned char glyph, unsigned char attribute, const EncoderSettings& settings) {
    if (settings.native_blink && glyph != ' ') return attribute;
    return attribute & 0x7F;
}

// Writes one cell's glyph in its colours at the cursor, moving there first.
void paint_glyph(TerminalPicture& picture, int x, int y, unsigned char glyph, std::uint16_t colours,
                 const EncoderSettings& settings, Frame& frame) {
    const int at = (y - 1) * screen_columns + (x - 1);
    move_to(picture, x, y, settings, frame);
    if (shows_background_only(glyph))
        set_background(picture, colours, settings, frame);
    else
        set_pen(picture, colours, settings, frame);
    put_glyph(frame, glyph, settings);
    picture.glyphs[at] = glyph;
    picture.colours[at] = static_cast<unsigned char>(picture.pen);
    // In the last column the cursor stays put (auto-wrap is off), but
    // terminals differ in what they remember there: move afresh.
    if (x < screen_columns)
        ++picture.cursor_x;
    else
        picture.cursor_x = 0;
}

// A run of blanks on one background from column x on: erases it in one go when
// that is shorter than writing its differing cells. Returns the cells erased,
// 0 when the cells are better written one by one.
int erase_blank_run(TerminalPicture& picture, const ScreenModel& model, int x, int y, std::uint16_t colours,
                    bool blink_visible, const EncoderSettings& settings, Frame& frame) {
    int run = 0, differing = 0;
    for (int rx = x; rx <= screen_columns; ++rx) {
        const int r = (y - 1) * screen_columns + (rx - 1);
        const unsigned char ra = model.page.bytes[r * 2 + 1];
        if (shown_glyph(model.page.bytes[r * 2], ra, blink_visible) != ' ' || (ra & 0x70) != (colours & 0x70)) break;
        ++run;
        if (picture.glyphs[r] != ' ' || !looks_alike(' ', picture.colours[r], colours)) ++differing;
    }
    if (differing < erase_threshold) return 0;
    const int at = (y - 1) * screen_columns + (x - 1);
    move_to(picture, x, y, settings, frame);
    set_background(picture, colours, settings, frame);
    Piece erase;
    if (x + run > screen_columns && settings.page_fills_terminal)
        erase.add("\x1b[K");  // to the end of the row: shorter than a count
    else
        add_relative(erase, run, 'X');
    put(frame, erase);
    std::memset(picture.glyphs + at, ' ', static_cast<std::size_t>(run));
    std::fill(picture.colours + at, picture.colours + at + run, static_cast<std::uint16_t>(picture.pen));
    return run;
}

// Whether clearing the whole terminal in black first costs less than
// changing it cell by cell: true when the page to show is mostly black blanks
// and the terminal shows much else (a new page over another).
bool clearing_is_cheaper(const TerminalPicture& picture, const ScreenModel& model, bool blink_visible,
                         const EncoderSettings& settings) {
    // Only a new page is worth the count: most rows changed since the last frame.
    if (picture.model_known) {
        constexpr int row_bytes = screen_columns * 2;
        int changed_rows = 0;
        for (int offset = 0; offset < screen_cells * 2; offset += row_bytes)
            changed_rows += std::memcmp(picture.model_shown.bytes + offset, model.page.bytes + offset, row_bytes) != 0;
        if (changed_rows * 2 < screen_rows) return false;
    }
    int to_paint_after_clear = 0, differing = 0;
    for (int at = 0; at < screen_cells; ++at) {
        const unsigned char attribute = model.page.bytes[at * 2 + 1];
        const unsigned char glyph = shown_glyph(model.page.bytes[at * 2], attribute, blink_visible);
        const bool black_blank = glyph == ' ' && (attribute & 0x70) == 0;
        if (!black_blank) ++to_paint_after_clear;
        if (picture.glyphs[at] != glyph || !looks_alike(glyph, picture.colours[at], shown_colours(glyph, attribute, settings)))
            ++differing;
    }
    return to_paint_after_clear * 2 < differing;
}

// Makes row y of the terminal show the model's row. A row that the terminal
// shows as encoded last time costs nothing, unless its blinking cells change
// phase.
void encode_row(TerminalPicture& picture, const ScreenModel& model, int y, bool blink_visible,
                const EncoderSettings& settings, Frame& frame) {
    constexpr int row_bytes = screen_columns * 2;
    const unsigned char* model_row = model.page.bytes + (y - 1) * row_bytes;
    unsigned char* shown_row = picture.model_shown.bytes + (y - 1) * row_bytes;
    if (picture.model_known && (!picture.row_blinks[y - 1] || blink_visible == picture.blink_shown) &&
        std::memcmp(model_row, shown_row, row_bytes) == 0)
        return;
    std::memcpy(shown_row, model_row, row_bytes);
    bool blinks = false;
    for (int i = 1; i < row_bytes; i += 2) blinks |= (model_row[i] & 0x80) != 0;
    picture.row_blinks[y - 1] = blinks;

    int x = 1;
    while (x <= screen_columns) {
        const int at = (y - 1) * screen_columns + (x - 1);
        const unsigned char attribute = model.page.bytes[at * 2 + 1];
        const unsigned char glyph = shown_glyph(model.page.bytes[at * 2], attribute, blink_visible);
        const std::uint16_t colours = shown_colours(glyph, attribute, settings);
        if (picture.glyphs[at] == glyph && looks_alike(glyph, picture.colours[at], colours)) {
            ++x;
            continue;
        }
        if (glyph == ' ' && settings.background_erase) {
            const int erased = erase_blank_run(picture, model, x, y, colours, blink_visible, settings, frame);
            if (erased > 0) {
                x += erased;
                continue;
            }
        }
        paint_glyph(picture, x, y, glyph, colours, settings, frame);
        ++x;
    }
}

}  // namespace

bool on_control_code(unsigned char code) { return code < 0x20 || code == 0x7F; }

unsigned char control_look_alike(unsigned char code) {
    if (!on_control_code(code)) return code;
    return control_look_alikes[code == 0x7F ? 32 : code];
}

void forget_picture(TerminalPicture& picture) {
    picture.pen = pen_unknown;
    picture.cursor_x = 0;
    picture.cursor_y = 0;
    picture.model_known = false;
}

void encode_frame(TerminalPicture& picture, const ScreenModel& model, bool blink_visible,
                  const EncoderSettings& settings, Frame& frame) {
    if (settings.native_blink) blink_visible = true;  // the terminal blinks: glyphs always
    const int start = frame.length;
    put(frame, sync_begin, sync_length);  // a place for it; close_frame decides
    const bool clear_in_black = settings.background_erase && settings.page_fills_terminal;
    if (picture.pen == pen_unknown || (clear_in_black && clearing_is_cheaper(picture, model, blink_visible, settings)))
        clear_terminal(picture, clear_in_black, settings, frame);

    for (int y = 1; y <= screen_rows; ++y) encode_row(picture, model, y, blink_visible, settings, frame);

    for (unsigned rung = 0; picture.beeps != model.beeps; ++picture.beeps)
        if (rung++ < max_bells_per_frame) put(frame, "\a");
    move_to(picture, model.cursor_x, model.cursor_y, settings, frame);
    if (picture.cursor_hidden) {
        if (settings.cursor_visibility) put(frame, "\x1b[?25h");
        picture.cursor_hidden = false;
    }
    picture.model_known = true;
    picture.blink_shown = blink_visible;
    close_frame(frame, start, settings);
    if (frame.overflowed) forget_picture(picture);
}

void encode_size_notice(TerminalPicture& picture, int columns, int rows, const EncoderSettings& settings,
                        Frame& frame) {
    clear_terminal(picture, false, settings, frame);
    if (settings.cursor_visibility) put(frame, "\x1b[?25l");
    picture.cursor_hidden = true;
    // The multiplication sign in UTF-8; code page 437 has none.
    const char* times = settings.charset == Charset::utf8 ? "\xC3\x97" : "x";

    // The sentence, word by word, wrapped to the terminal's width.
    Piece now_columns, now_rows;
    now_columns.add_number(columns);
    now_columns.add('\0');
    now_rows.add_number(rows);
    now_rows.add('\0');
    const char* words[] = {"This", "terminal", "is", now_columns.bytes, times, now_rows.bytes,
                           "characters;", "kyxapp", "needs", "at", "least", "80", times, "25.",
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
