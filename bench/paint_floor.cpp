// The floor the screen encoder is measured against: the fewest bytes that
// any encoder could send for a change of frame, found cell by cell with the
// cheapest colour changes and cursor moves. A file of its own, as the bench's
// reference that the program's encoder never uses.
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

// Colour states: foreground -1 (unknown) or 0-15, background -1 or 0-7.
constexpr int state_count = 17 * 9;
int state_index(int fg, int bg) { return (fg + 1) * 9 + (bg + 1); }
int state_fg(int state) { return state / 9 - 1; }
int state_bg(int state) { return state % 9 - 1; }

int sgr_cost(int state, const Look& look) {
    int parameters = 0;
    if (look.fg != -1 && look.fg != state_fg(state)) ++parameters;
    if (look.bg != state_bg(state)) ++parameters;
    return parameters == 0 ? 0 : 3 + 2 * parameters + (parameters - 1);  // ESC [ p ; p m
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

// Prints one cell's glyph in its colours.
std::vector<Variant> paint_cell(const std::vector<Variant>& in, const std::vector<Look>& looks, int index) {
    const int tx = index % screen_columns + 1;
    const int ty = index / screen_columns + 1;
    const Look& look = looks[index];
    Variant out{tx == screen_columns ? tx : tx + 1, ty, tx == screen_columns, {}};
    out.cost.fill(unreachable);
    for (const Variant& v : in) {
        const int plain_move = move_between(v, tx, ty);
        Reprint reprint;
        if (ty == v.y && tx > v.x && !v.after_last_column) reprint = reprint_of(looks, index - (tx - v.x), index);
        for (int s = 0; s < state_count; ++s) {
            if (v.cost[s] >= unreachable) continue;
            int move = plain_move;
            if (reprint.possible && reprint.bytes < move && reprint.bg == state_bg(s) &&
                (reprint.fg == -1 || reprint.fg == state_fg(s)))
                move = reprint.bytes;
            const int to = state_index(look.fg == -1 ? state_fg(s) : look.fg, look.bg);
            out.cost[to] = std::min(out.cost[to], v.cost[s] + move + sgr_cost(s, look) + utf8_length(look.glyph));
        }
    }
    return {out};
}

// Erases columns first..last of a row in background bg (ECH, or EL when the
// row's end may go too); the cursor stays where the erase began.
Variant erase_span(const std::vector<Variant>& in, int y, int first, int last, bool to_row_end, int bg) {
    const int erase = to_row_end ? std::min(3, csi_count(last - first + 1)) : csi_count(last - first + 1);
    Variant out{first, y, false, {}};
    out.cost.fill(unreachable);
    const Look background{U' ', -1, bg};
    for (const Variant& v : in) {
        const int move = move_between(v, first, y);
        for (int s = 0; s < state_count; ++s) {
            if (v.cost[s] >= unreachable) continue;
            const int to = state_index(state_fg(s), bg);
            out.cost[to] = std::min(out.cost[to], v.cost[s] + move + sgr_cost(s, background) + erase);
        }
    }
    return out;
}

// Paints `after` over a terminal whose cells look like `shown`, starting
// from the given colour costs at the cursor, in reading order. Runs of
// blanks on one background may be painted cell by cell or erased at once.
long paint_over(const std::vector<Look>& shown, const std::vector<Look>& looks, int cursor_x, int cursor_y,
                const std::array<long, state_count>& start, int final_x, int final_y) {
    std::vector<Variant> variants = {{cursor_x, cursor_y, false, start}};
    for (int y = 1; y <= screen_rows; ++y) {
        int x = 1;
        while (x <= screen_columns) {
            const int index = (y - 1) * screen_columns + (x - 1);
            const Look& look = looks[index];
            if (look.glyph != U' ') {
                if (!(look == shown[index])) variants = paint_cell(variants, looks, index);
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
                const Variant erased = erase_span(variants, y, first, last, end == screen_columns, look.bg);
                for (int cell : differing) variants = paint_cell(variants, looks, cell);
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

long paint_floor(const ShownFrame& before, const ShownFrame& after, bool colours_known) {
    std::vector<Look> shown(screen_cells), looks(screen_cells);
    for (int i = 0; i < screen_cells; ++i) {
        shown[i] = look_of(before.image, i);
        looks[i] = look_of(after.image, i);
    }
    std::array<long, state_count> start;
    start.fill(colours_known ? 0 : unreachable);
    start[state_index(-1, -1)] = 0;
    long best = paint_over(shown, looks, before.cursor_x, before.cursor_y, start, after.cursor_x, after.cursor_y);

    // Or the whole screen erased first (ED 2) in one background colour.
    for (int bg = 0; bg < 8; ++bg) {
        std::array<long, state_count> erased;
        erased.fill(unreachable);
        for (int fg = -1; fg < 16; ++fg) {
            const int s = state_index(fg, bg);
            erased[s] = colours_known ? 4 : unreachable;
        }
        if (!colours_known) erased[state_index(-1, bg)] = 5 + 4;  // ESC[4Nm ESC[2J
        const std::vector<Look> blank(screen_cells, Look{U' ', -1, bg});
        best = std::min(
            best, paint_over(blank, looks, before.cursor_x, before.cursor_y, erased, after.cursor_x, after.cursor_y));
    }
    return best;
}
