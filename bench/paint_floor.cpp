// The floor the screen encoder is measured against: the fewest bytes that an
// encoder with a given vocabulary (paint_floor.h says which sequences) could
// send for a change of frame, found cell by cell with the cheapest colour
// changes and cursor moves. A file of its own, as the bench's reference that
// the program's encoder never uses.
#include "paint_floor.h"

#include <algorithm>
#include <array>
#include <climits>
#include <vector>

#include "cp437.h"
#include "pc_colours.h"

namespace {

// What a cell looks like: a blank shows only its background, so its
// foreground does not matter (-1).
struct Look {
    char32_t glyph;
    int fg;
    int bg;
    friend bool operator==(const Look&, const Look&) = default;
};

Look look_of(const ScreenImage& image, int index) {
    const unsigned char code = image.bytes[index * 2];
    const unsigned char attribute = image.bytes[index * 2 + 1];
    const int fg = foreground_of(attribute);
    const int bg = background_of(attribute);
    const char32_t glyph = cp437_to_unicode(code);
    if (glyph == U' ' || glyph == 0x00A0 || fg == bg) return {U' ', -1, bg};
    return {glyph, fg, bg};
}

int digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

int utf8_length(char32_t c) {
    char buffer[4];
    return encode_utf8(c, buffer);
}

// Pen states: the foreground as sent, -1 (unknown), a PC colour 0-15 (8-15
// by SGR 90-97) or 16, the terminal's default (SGR 0 or 39); bold off or on;
// the background -1 or 0-7 (the default one is black, 0, in every way). With
// bold as bright, foregrounds 0-7 show as 8-15 while bold is on; the default
// foreground stays light grey, as libvterm and xterm show it.
constexpr int default_fg = 16;
constexpr int state_count = 18 * 2 * 9;
int state_index(int fg, int bold, int bg) { return ((fg + 1) * 2 + bold) * 9 + (bg + 1); }
int state_fg(int state) { return state / 18 - 1; }
int state_bold(int state) { return state / 9 % 2; }
int state_bg(int state) { return state % 9 - 1; }
int shown_fg(int state) {
    const int fg = state_fg(state);
    if (fg == default_fg) return 7;
    return fg >= 0 && fg < 8 && state_bold(state) == 1 ? fg + 8 : fg;
}

// What SGR 0 gives: the default foreground on the default background, black.
constexpr int default_bg = 0;

// SGR from one pen to another: the parameters that differ (2 bytes a colour,
// 1 for bold on, 2 for SGR 22), or, with the short reset, CSI followed by
// ";p" for each that differs from the defaults (CSI m alone: 3 bytes).
// SGR 39 is as long as 37 and SGR 49 as 40, which it equals here: 39 gives the
// default foreground in place of 37, 49 saves nothing.
int sgr_cost(int from, int to, const FloorVocabulary& vocabulary) {
    if (from == to) return 0;
    if (state_fg(to) == -1 && state_fg(from) != -1) return INT_MAX / 4;  // nothing makes a colour unknown
    if (state_bg(to) == -1 && state_bg(from) != -1) return INT_MAX / 4;
    const auto parameters = [&](int fg, int bold, int bg, int& count) {
        int length = 0;
        count = 0;
        if (state_fg(to) != fg) length += 2, ++count;
        if (state_bold(to) != bold) length += state_bold(to) == 1 ? 1 : 2, ++count;
        if (state_bg(to) != bg) length += 2, ++count;
        return length;
    };
    int count = 0;
    const int length = parameters(state_fg(from), state_bold(from), state_bg(from), count);
    int best = 3 + length + (count - 1);
    if (vocabulary.short_reset && state_fg(to) >= 0 && state_bg(to) >= 0) {
        const int after_reset = parameters(default_fg, 0, default_bg, count);
        best = std::min(best, 3 + after_reset + count);
    }
    return best;
}

int csi_count(int n) { return n == 1 ? 3 : 3 + digits(n); }  // ESC [ n X, n = 1 left out

// Within one row, from column `from` to column `to`, without printing.
int horizontal_cost(int from, int to) {
    if (from == to) return 0;
    const int absolute = to == 1 ? 3 : 3 + digits(to);  // CHA
    if (to > from) return std::min(csi_count(to - from), absolute);
    const int back = from - to;
    int best = std::min({csi_count(back), absolute, back});                          // CUB, CHA, BS each
    best = std::min(best, to == 1 ? 1 : 1 + std::min(csi_count(to - 1), absolute));  // CR, then on
    return best;
}

int vertical_cost(int from, int to) {
    if (from == to) return 0;
    const int absolute = 3 + digits(to);                                          // VPA
    if (to > from) return std::min({to - from, csi_count(to - from), absolute});  // LF, CUD
    return std::min({2 * (from - to), csi_count(from - to), absolute});           // RI, CUU
}

int move_cost(int from_x, int from_y, int to_x, int to_y) {
    if (from_x == to_x && from_y == to_y) return 0;
    const int cup = to_x == 1 && to_y == 1 ? 3 : to_x == 1 ? 3 + digits(to_y) : 4 + digits(to_y) + digits(to_x);
    return std::min(cup, vertical_cost(from_y, to_y) + horizontal_cost(from_x, to_x));
}

// The cells between two painted cells of one row, printed again as they are:
// possible in one colour state only, or in any when all are blank on one
// background and none has a glyph.
struct Reprint {
    bool possible = false;
    int fg = -1;  // -1: any foreground will do
    int bg = -1;
    int bytes = 0;
};

Reprint reprint_of(const std::vector<Look>& looks, int first, int last) {
    Reprint r;
    r.possible = true;
    for (int i = first; i < last; ++i) {
        const Look& l = looks[i];
        if (r.bg == -1) r.bg = l.bg;
        if (l.bg != r.bg) return {};
        if (l.fg != -1) {
            if (r.fg == -1) r.fg = l.fg;
            if (l.fg != r.fg) return {};
        }
        r.bytes += utf8_length(l.glyph);
    }
    return r;
}

// Where the cursor stands after an item, and the cheapest cost for each
// colour state to get there.
struct Variant {
    int x, y;
    bool after_last_column;  // just printed in column 80: with auto-wrap the next row is free
    std::array<long, state_count> cost;
};

constexpr long unreachable = LONG_MAX / 4;

int move_between(const Variant& from, int to_x, int to_y) {
    if (from.after_last_column && to_x == 1 && to_y == from.y + 1) return 0;
    return move_cost(from.x, from.y, to_x, to_y);
}

void merge(std::vector<Variant>& variants, const Variant& v) {
    for (Variant& w : variants)
        if (w.x == v.x && w.y == v.y && w.after_last_column == v.after_last_column) {
            for (int s = 0; s < state_count; ++s) w.cost[s] = std::min(w.cost[s], v.cost[s]);
            return;
        }
    variants.push_back(v);
}

// The pens that show a glyph in foreground fg on background bg: fg as sent,
// with bold off or, for a bright one, on; with bold as bright, its dim colour
// with bold on; and light grey also as the default foreground.
int glyph_pens(int fg, int bg, const FloorVocabulary& vocabulary, int pens[5]) {
    int n = 0;
    pens[n++] = state_index(fg, 0, bg);
    if (vocabulary.bold_bright && fg >= 8) {
        pens[n++] = state_index(fg, 1, bg);
        pens[n++] = state_index(fg - 8, 1, bg);
    }
    if (vocabulary.short_reset && fg == 7) {
        pens[n++] = state_index(default_fg, 0, bg);
        if (vocabulary.bold_bright) pens[n++] = state_index(default_fg, 1, bg);
    }
    return n;
}

// The pens worth leaving a blank of background bg with, from pen `from`: the
// foreground kept, or that of the next glyph to paint set in the same SGR
// (`next` its look, or none), or everything reset when the background is the
// default one.
int blank_pens(int from, int bg, const Look* next, const FloorVocabulary& vocabulary, int pens[7]) {
    int n = 0;
    pens[n++] = state_index(state_fg(from), state_bold(from), bg);
    if (next != nullptr) n += glyph_pens(next->fg, bg, vocabulary, pens + n);
    if (vocabulary.short_reset && bg == default_bg) pens[n++] = state_index(default_fg, 0, default_bg);
    return n;
}

struct Painting {
    const std::vector<Look>& looks;
    const std::vector<const Look*>& next_glyph;  // per cell, the next glyph painted after it
    const FloorVocabulary& vocabulary;
};

// Prints one cell's glyph in its colours.
Variant paint_cell(const std::vector<Variant>& in, const Painting& painting, int index) {
    const int tx = index % screen_columns + 1;
    const int ty = index / screen_columns + 1;
    const Look& look = painting.looks[index];
    Variant out{tx == screen_columns ? tx : tx + 1, ty, tx == screen_columns, {}};
    out.cost.fill(unreachable);
    for (const Variant& v : in) {
        const int plain_move = move_between(v, tx, ty);
        Reprint reprint;
        if (ty == v.y && tx > v.x && !v.after_last_column)
            reprint = reprint_of(painting.looks, index - (tx - v.x), index);
        for (int s = 0; s < state_count; ++s) {
            if (v.cost[s] >= unreachable) continue;
            int move = plain_move;
            if (reprint.possible && reprint.bytes < move && reprint.bg == state_bg(s) &&
                (reprint.fg == -1 || reprint.fg == shown_fg(s)))
                move = reprint.bytes;
            int pens[7];
            const int n = look.fg == -1 ? blank_pens(s, look.bg, painting.next_glyph[index], painting.vocabulary, pens)
                                        : glyph_pens(look.fg, look.bg, painting.vocabulary, pens);
            for (int p = 0; p < n; ++p) {
                const long cost =
                    v.cost[s] + move + sgr_cost(s, pens[p], painting.vocabulary) + utf8_length(look.glyph);
                out.cost[pens[p]] = std::min(out.cost[pens[p]], cost);
            }
        }
    }
    return out;
}

// Erases columns first..last of a row in background bg (ECH, or EL when the
// row's end may go too); the cursor stays where the erase began.
Variant erase_span(const std::vector<Variant>& in, const Painting& painting, int y, int first, int last,
                   bool to_row_end, int bg) {
    const int erase = to_row_end ? std::min(3, csi_count(last - first + 1)) : csi_count(last - first + 1);
    Variant out{first, y, false, {}};
    out.cost.fill(unreachable);
    const Look* next = painting.next_glyph[(y - 1) * screen_columns + last - 1];
    for (const Variant& v : in) {
        const int move = move_between(v, first, y);
        for (int s = 0; s < state_count; ++s) {
            if (v.cost[s] >= unreachable) continue;
            int pens[7];
            const int n = blank_pens(s, bg, next, painting.vocabulary, pens);
            for (int p = 0; p < n; ++p)
                out.cost[pens[p]] =
                    std::min(out.cost[pens[p]], v.cost[s] + move + sgr_cost(s, pens[p], painting.vocabulary) + erase);
        }
    }
    return out;
}

// Where REP may leave the cursor on the row being painted: per column, the
// cheapest pens of having repeated a glyph up to it.
struct Repeats {
    std::array<Variant, screen_columns> after;
    std::array<bool, screen_columns> offered{};
};

// REP after a glyph: the cells after it on its row that look the same, n of
// them printed again by CSI n b (CSI b for one).
void offer_repeats(const Variant& painted, const Painting& painting, int index, Repeats& repeats) {
    const int y = index / screen_columns + 1;
    for (int j = index + 1; j < y * screen_columns && painting.looks[j] == painting.looks[index]; ++j) {
        const int x = j % screen_columns + 1;
        const long extra = csi_count(j - index);  // ESC [ n b: as long as ESC [ n X
        Variant& repeated = repeats.after[static_cast<std::size_t>(x - 1)];
        if (!repeats.offered[static_cast<std::size_t>(x - 1)]) {
            repeated = {x == screen_columns ? x : x + 1, y, x == screen_columns, {}};
            repeated.cost.fill(unreachable);
            repeats.offered[static_cast<std::size_t>(x - 1)] = true;
        }
        for (int s = 0; s < state_count; ++s)
            if (painted.cost[s] < unreachable) repeated.cost[s] = std::min(repeated.cost[s], painted.cost[s] + extra);
    }
}

// Paints `after` over a terminal whose cells look like `shown`, starting
// from the given colour costs at the cursor, in reading order. Runs of
// blanks on one background may be painted cell by cell or erased at once.
long paint_over(const std::vector<Look>& shown, const std::vector<Look>& looks, int cursor_x, int cursor_y,
                const std::array<long, state_count>& start, int final_x, int final_y,
                const FloorVocabulary& vocabulary) {
    // The next glyph to paint after each cell, for a blank's SGR to set its foreground ahead.
    std::vector<const Look*> next_glyph(screen_cells, nullptr);
    for (int i = screen_cells - 2; i >= 0; --i) {
        const Look& l = looks[i + 1];
        next_glyph[i] = l.glyph != U' ' && !(l == shown[i + 1]) ? &l : next_glyph[i + 1];
    }
    const Painting painting{looks, next_glyph, vocabulary};
    Repeats repeats;

    std::vector<Variant> variants = {{cursor_x, cursor_y, false, start}};
    for (int y = 1; y <= screen_rows; ++y) {
        repeats.offered.fill(false);
        int x = 1;
        while (x <= screen_columns) {
            const int index = (y - 1) * screen_columns + (x - 1);
            const Look& look = looks[index];
            if (look.glyph != U' ') {
                if (!(look == shown[index])) {
                    variants = {paint_cell(variants, painting, index)};
                    if (vocabulary.repeat) offer_repeats(variants.front(), painting, index, repeats);
                }
                if (repeats.offered[static_cast<std::size_t>(x - 1)])
                    merge(variants, repeats.after[static_cast<std::size_t>(x - 1)]);
                ++x;
                continue;
            }
            // A run of blanks on one background: its cells that differ.
            int end = x;
            while (end + 1 <= screen_columns && looks[index + (end + 1 - x)] == look) ++end;
            std::vector<int> differing;
            for (int c = x; c <= end; ++c)
                if (!(looks[index + (c - x)] == shown[index + (c - x)])) differing.push_back(index + (c - x));
            if (!differing.empty()) {
                const int first = differing.front() % screen_columns + 1;
                const int last = differing.back() % screen_columns + 1;
                const Variant erased = erase_span(variants, painting, y, first, last, end == screen_columns, look.bg);
                for (int cell : differing) variants = {paint_cell(variants, painting, cell)};
                merge(variants, erased);
            }
            x = end + 1;
        }
    }
    long best = unreachable;
    for (const Variant& v : variants) {
        // A pending wrap shows the cursor still in column 80, so the last move is always paid.
        const int move = move_cost(v.x, v.y, final_x, final_y);
        for (long c : v.cost) best = std::min(best, c + move);
    }
    return best;
}

}  // namespace

ShownFrame blank_frame() {
    ShownFrame frame;
    for (int i = 0; i < screen_cells; ++i) {
        frame.image.bytes[i * 2] = ' ';
        frame.image.bytes[i * 2 + 1] = 0x07;
    }
    return frame;
}

long paint_floor(const ShownFrame& before, const ShownFrame& after, bool colours_known,
                 const FloorVocabulary& vocabulary) {
    std::vector<Look> shown(screen_cells), looks(screen_cells);
    for (int i = 0; i < screen_cells; ++i) {
        shown[i] = look_of(before.image, i);
        looks[i] = look_of(after.image, i);
    }
    // Colours known: the terminal may start in whatever pen suits best (bold
    // on only where the vocabulary has it); else in no known colours, bold off.
    const int unknown = state_index(-1, 0, -1);
    std::array<long, state_count> start;
    start.fill(unreachable);
    const auto in_vocabulary = [&](int s) {
        return (vocabulary.bold_bright || state_bold(s) == 0) && (vocabulary.short_reset || state_fg(s) != default_fg);
    };
    for (int s = 0; s < state_count; ++s)
        if (colours_known && in_vocabulary(s)) start[s] = 0;
    start[unknown] = 0;
    long best =
        paint_over(shown, looks, before.cursor_x, before.cursor_y, start, after.cursor_x, after.cursor_y, vocabulary);

    // Or the whole screen erased first (ED 2) in one background colour, the
    // SGR that sets it in place first where the colours are not known. Each
    // run of one glyph then costs a byte at least: when that is already more
    // than the best, no clear is tried.
    long runs = 0;
    for (int i = 0; i < screen_cells; ++i)
        if (looks[i].glyph != U' ' && (i % screen_columns == 0 || !(looks[i - 1] == looks[i]))) ++runs;
    for (int bg = 0; bg < 8 && 4 + runs < best; ++bg) {
        std::array<long, state_count> erased;
        erased.fill(unreachable);
        for (int s = 0; s < state_count; ++s) {
            if (state_bg(s) != bg || !in_vocabulary(s)) continue;
            if (colours_known)
                erased[s] = start[s] < unreachable ? 4 : unreachable;
            else if (sgr_cost(unknown, s, vocabulary) < INT_MAX / 4)
                erased[s] = sgr_cost(unknown, s, vocabulary) + 4;
        }
        const std::vector<Look> blank(screen_cells, Look{U' ', -1, bg});
        best = std::min(best, paint_over(blank, looks, before.cursor_x, before.cursor_y, erased, after.cursor_x,
                                         after.cursor_y, vocabulary));
    }
    return best;
}
