#include "paint_floor.h"

#include <algorithm>
#include <array>
#include <climits>
#include <vector>

#include "cp437.h"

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
    const int fg = attribute & 0x0F;
    const int bg = (attribute >> 4) & 0x07;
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
    int best = std::min({csi_count(back), absolute, back});  // CUB, CHA, BS each
    best = std::min(best, to == 1 ? 1 : 1 + std::min(csi_count(to - 1), absolute));  // CR, then on
    return best;
}

int vertical_cost(int from, int to) {
    if (from == to) return 0;
    const int absolute = 3 + digits(to);  // VPA
    if (to > from) return std::min({to - from, csi_count(to - from), absolute});  // LF, CUD
    return std::min({2 * (from - to), csi_count(from - to), absolute});          // RI, CUU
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

}  // namespace

Frame blank_frame() {
    Frame frame;
    for (int i = 0; i < screen_cells; ++i) {
        frame.image.bytes[i * 2] = ' ';
        frame.image.bytes[i * 2 + 1] = 0x07;
    }
    return frame;
}

long paint_floor(const Frame& before, const Frame& after, bool colours_known) {
    std::vector<Look> looks(screen_cells);
    std::vector<int> changed;
    for (int i = 0; i < screen_cells; ++i) {
        looks[i] = look_of(after.image, i);
        if (!(looks[i] == look_of(before.image, i))) changed.push_back(i);
    }

    constexpr long unreachable = LONG_MAX / 4;
    std::array<long, state_count> cost;
    cost.fill(colours_known ? 0 : unreachable);
    cost[state_index(-1, -1)] = 0;
    int x = before.cursor_x;
    int y = before.cursor_y;
    bool after_last_column = false;  // just printed in column 80: with auto-wrap the next row is free

    for (int index : changed) {
        const int tx = index % screen_columns + 1;
        const int ty = index / screen_columns + 1;
        const Look& look = looks[index];
        const bool wraps_here = after_last_column && tx == 1 && ty == y + 1;
        const int plain_move = wraps_here ? 0 : move_cost(x, y, tx, ty);
        Reprint reprint;
        if (ty == y && tx > x && !after_last_column) reprint = reprint_of(looks, index - (tx - x), index);

        std::array<long, state_count> next;
        next.fill(unreachable);
        for (int s = 0; s < state_count; ++s) {
            if (cost[s] >= unreachable) continue;
            int move = plain_move;
            if (reprint.possible && reprint.bytes < move && (reprint.bg == state_bg(s)) &&
                (reprint.fg == -1 || reprint.fg == state_fg(s)))
                move = reprint.bytes;
            const int to = state_index(look.fg == -1 ? state_fg(s) : look.fg, look.bg);
            const long total = cost[s] + move + sgr_cost(s, look) + utf8_length(look.glyph);
            next[to] = std::min(next[to], total);
        }
        cost = next;
        after_last_column = tx == screen_columns;
        x = tx == screen_columns ? tx : tx + 1;
        y = ty;
    }
    // A pending wrap shows the cursor still in column 80, so the last move is always paid.
    return *std::min_element(cost.begin(), cost.end()) + move_cost(x, y, after.cursor_x, after.cursor_y);
}
