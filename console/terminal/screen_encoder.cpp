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
void add_colour(Out& piece, bool foreground, int pc, ColourMode mode) {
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

template <typename Out>
void add_parameter(Out& piece, bool& first, int value) {
    if (!first) piece.add(';');
    piece.add_number(value);
    first = false;
}

// The pen of a PC terminal: colours 30-37 and 40-47, SGR 1 for a bright
// foreground and SGR 5 for blink, as the PC ANSI driver knows them. What
// must be switched off goes by SGR 22 and 25 where the terminal knows them,
// else by SGR 0 and everything again.
template <typename Out>
Out classic_pen_change(int pen, int colours, const EncoderSettings& settings) {
    const bool known = pen >= 0;
    bool bold = known && (pen & 0x08) != 0;
    bool blink = known && (pen & 0x80) != 0;
    int foreground = known ? pen & 0x07 : -1;
    int background = known ? (pen >> 4) & 0x07 : -1;
    const bool want_bold = (colours & 0x08) != 0;
    const bool want_blink = (colours & 0x80) != 0;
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
    if (foreground != (colours & 0x07)) add_parameter(piece, first, 30 + ansi_from_pc(colours & 0x07));
    if (background != ((colours >> 4) & 0x07)) add_parameter(piece, first, 40 + ansi_from_pc((colours >> 4) & 0x07));
    piece.add('m');
    return piece;
}

// The bytes that change the pen from `pen` to the colours of an attribute
// (0x00-0x7F, with the blink bit where the terminal blinks), sending only
// what differs; nothing when they are the same.
template <typename Out = Piece>
Out pen_change(int pen, int colours, const EncoderSettings& settings) {
    if (pen == colours) return {};
    if (settings.bright_by_bold) return classic_pen_change<Out>(pen, colours, settings);
    const bool known = pen >= 0;
    const int foreground = colours & 0x0F;
    const int background = colours >> 4;
    Out piece;
    piece.add("\x1b[");
    bool first = true;
    if (!known || (pen & 0x0F) != foreground) {
        add_colour(piece, true, foreground, settings.colours);
        first = false;
    }
    if (!known || (pen >> 4) != background) {
        if (!first) piece.add(';');
        add_colour(piece, false, background, settings.colours);
    }
    piece.add('m');
    return piece;
}

void set_pen(TerminalPicture& picture, int colours, const EncoderSettings& settings, Frame& frame) {
    put(frame, pen_change(picture.pen, colours, settings));
    picture.pen = colours;
}

// The absolute move: CSI row ; column H, with the defaults left out.
template <typename Out = Piece>
Out absolute_move(int x, int y) {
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
void add_relative(Out& p, int count, char final) {
    p.add("\x1b[");
    if (count != 1) p.add_number(count);
    p.add(final);
}

// The shortest way along a row from column from to column to.
template <typename Out>
Out horizontal_move(int from, int to, const EncoderSettings& settings) {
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
    if (!settings.column_row_moves) return best;
    Out absolute;
    absolute.add("\x1b[");
    absolute.add_number(to);
    absolute.add('G');
    if (absolute.length < best.length) best = absolute;
    return best;
}

// The shortest way from row from to row to in the same column.
template <typename Out>
Out vertical_move(int from, int to, const EncoderSettings& settings) {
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
    if (!settings.column_row_moves) return best;
    Out absolute;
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

// The shortest cursor sequence from (from_x, from_y) to (x, y): nothing when
// the cursor is there. Where its column is not known (0) but its row is, as
// after the last column was written, CR makes the column 1 for certain;
// where neither is known, only an absolute move will do.
template <typename Out = Piece>
Out cursor_move(int from_x, int from_y, int x, int y, const EncoderSettings& settings) {
    if (from_x == x && from_y == y) return {};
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
int rewrite_length(int from, int x, int pen, int limit, GlyphOf glyph_of, ColoursOf colours_of,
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
void move_to(TerminalPicture& picture, int x, int y, const EncoderSettings& settings, Frame& frame) {
    if (picture.cursor_x == x && picture.cursor_y == y) return;
    const Piece best = cursor_move(picture.cursor_x, picture.cursor_y, x, y, settings);
    if (picture.cursor_x > 0 && picture.cursor_y == y && picture.cursor_x < x) {
        const int row = (y - 1) * screen_columns - 1;
        const int rewrite = rewrite_length(
            picture.cursor_x, x, picture.pen, best.length, [&](int cx) { return picture.glyphs[row + cx]; },
            [&](int cx) { return picture.colours[row + cx]; }, settings);
        if (rewrite < best.length) {
            for (int cx = picture.cursor_x; cx < x; ++cx) {
                put_glyph(frame, picture.glyphs[row + cx], settings);
                picture.colours[row + cx] = static_cast<std::uint16_t>(picture.pen);
            }
            picture.cursor_x = x;
            return;
        }
    }
    put(frame, best);
    picture.cursor_x = x;
    picture.cursor_y = y;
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

// The erase of count cells from the cursor on: ECH, or EL to the row's end.
Piece erase_piece(int count, bool by_line) {
    Piece erase;
    if (by_line)
        erase.add("\x1b[K");
    else
        add_relative(erase, count, 'X');
    return erase;
}

// A row's changes are planned as a whole. Every way of making the row show
// the model is a path through its differing cells in reading order: each one
// painted, or a run of blanks erased at once; before each, a cursor move (a
// sequence, or the cells in between written again) and a pen change. A blank
// leaves the pen's foreground free, so where its background is set it may
// keep the pen's foreground or take the one the next glyph needs, in the
// same sequence. The search keeps, after each step, the cheapest way to
// every pen that step may leave; the cost of each piece is the length of the
// bytes that the function writing it builds.

// What a cell of the row must show.
struct RowCell {
    unsigned char glyph;
    std::uint16_t colours;
    unsigned char length;  // of the glyph's bytes, for the cells that differ
};

enum class StepKind : unsigned char { entry, paint, erase };

constexpr int step_pens = 12;  // pens kept after one step
// Costs are bytes times this, plus one for each foreground set at a blank
// before it is needed: of two ways as short, the one that leaves the pen
// alone wins. A row has fewer steps than this, so the bytes stay exact.
constexpr int byte_cost = 256;
constexpr int no_cost = 1 << 30;

struct PlanStep {
    StepKind kind;
    bool erase_by_line;              // the erase is EL: the cells to the row's end
    int index;                       // of the cell painted or first erased among the differing cells
    int x;                           // that cell's column
    int erase_last;                  // the last cell erased that differs
    int cursor_x, cursor_y;          // where the cursor is after the step (0: column not known)
    int next_arrival;                // the next step after which the same differing cell comes
    int count;                       // pens
    int pens[step_pens];
    int cost[step_pens];
    short from_step[step_pens];
    signed char from_pen[step_pens];
};

// The terminal's side of a row when its plan starts: the cells on show, the
// cursor and the pen.
struct RowStart {
    const unsigned char* glyphs;  // the row's cells, column 1 first
    const std::uint16_t* colours;
    int cursor_x, cursor_y, pen;
};

struct RowPlan {
    RowCell cells[screen_columns + 1];  // from column 1
    int differing[screen_columns];      // the columns that the terminal does not show yet
    int differing_count;
    // Per differing cell: the foreground and blink bits (0x8F) of the next
    // glyph to paint after it, -1 for none.
    int next_foreground[screen_columns];
    PlanStep steps[1 + 2 * screen_columns];
    int step_count;
    int arrivals[screen_columns + 1];  // per differing cell: the first step after which it comes
    // The cheapest plan: its last step (0: nothing to do) and pen there, its length.
    int end_step, end_pen, bytes;
};

// Offers step a way to pen `pen` at `cost`; the pen is looked for at `hint`
// first.
void offer(PlanStep& step, int pen, int cost, int from_step, int from_pen, int hint = 0) {
    int i = hint < step.count && step.pens[hint] == pen ? hint : 0;
    while (i < step.count && step.pens[i] != pen) ++i;
    if (i == step.count) {
        if (i == step_pens) return;
        ++step.count;
        step.pens[i] = pen;
        step.cost[i] = no_cost;
    }
    if (cost < step.cost[i]) {
        step.cost[i] = cost;
        step.from_step[i] = static_cast<short>(from_step);
        step.from_pen[i] = static_cast<signed char>(from_pen);
    }
}

// Every way from step `from` (and each pen it may leave) into step `to`.
void plan_transitions(RowPlan& plan, int from, PlanStep& to, int y, const EncoderSettings& settings) {
    const PlanStep& source = plan.steps[from];
    const RowCell& target = plan.cells[to.x];
    const int sequence = cursor_move<ByteCount>(source.cursor_x, source.cursor_y, to.x, y, settings).length;
    const bool may_rewrite = sequence > 1 && source.cursor_x > 0 && source.cursor_y == y && source.cursor_x < to.x;
    const int action = to.kind == StepKind::paint ? target.length
                                                  : erase_piece(to.erase_last - to.x + 1, to.erase_by_line).length;
    const bool blank = to.kind == StepKind::erase || shows_background_only(target.glyph);
    const int background = target.colours & 0x70;
    for (int s = 0; s < source.count; ++s) {
        const int pen = source.pens[s];
        int move = sequence;
        if (may_rewrite) {
            // The cells in between show the model's cells by the time the cursor passes.
            const int rewrite = rewrite_length(
                source.cursor_x, to.x, pen, sequence, [&](int cx) { return plan.cells[cx].glyph; },
                [&](int cx) { return plan.cells[cx].colours; }, settings);
            if (rewrite < move) move = rewrite;
        }
        const int base = source.cost[s] + (move + action) * byte_cost;
        if (!blank) {
            offer(to, target.colours, base + pen_change<ByteCount>(pen, target.colours, settings).length * byte_cost, from, s);
            continue;
        }
        if (pen >= 0 && (pen & 0x70) == background) {
            offer(to, pen, base, from, s, s);  // the pen paints this background already
            continue;
        }
        const int kept = pen >= 0 ? (pen & 0x8F) | background : -1;
        if (kept >= 0) offer(to, kept, base + pen_change<ByteCount>(pen, kept, settings).length * byte_cost, from, s, s);
        const int next = plan.next_foreground[to.index];
        const int ahead = next >= 0 ? next | background : kept >= 0 ? -1 : (target.colours & 0x8F) | background;
        if (ahead >= 0 && ahead != kept) {
            const int early = pen >= 0 ? 1 : 0;
            offer(to, ahead, base + pen_change<ByteCount>(pen, ahead, settings).length * byte_cost + early, from, s);
        }
    }
}

PlanStep& new_step(RowPlan& plan, StepKind kind, int index, int cursor_x, int cursor_y) {
    PlanStep& step = plan.steps[plan.step_count++];
    const int x = index < plan.differing_count ? plan.differing[index] : 0;
    step.kind = kind;
    step.erase_by_line = false;
    step.index = index;
    step.x = x;
    step.erase_last = x;
    step.cursor_x = cursor_x;
    step.cursor_y = cursor_y;
    step.count = 0;
    step.next_arrival = -1;
    return step;
}

void arrive(RowPlan& plan, int step, int differing_index) {
    plan.steps[step].next_arrival = plan.arrivals[differing_index];
    plan.arrivals[differing_index] = step;
}

// Plans row y of the model over a terminal row that starts as `start`.
void plan_row(RowPlan& plan, const RowStart& start, const ScreenModel& model, int y, bool blink_visible,
              const EncoderSettings& settings) {
    const unsigned char* model_row = model.page.bytes + (y - 1) * screen_columns * 2;
    plan.differing_count = 0;
    for (int x = 1; x <= screen_columns; ++x) {
        const unsigned char attribute = model_row[x * 2 - 1];
        const unsigned char glyph = shown_glyph(model_row[x * 2 - 2], attribute, blink_visible);
        const std::uint16_t colours = shown_colours(glyph, attribute, settings);
        plan.cells[x] = {glyph, colours, 0};
        if (start.glyphs[x - 1] != glyph || !looks_alike(glyph, start.colours[x - 1], colours)) {
            plan.cells[x].length = static_cast<unsigned char>(glyph_length(glyph, settings));
            plan.differing[plan.differing_count++] = x;
        }
    }
    const int count = plan.differing_count;
    plan.end_step = 0;
    plan.end_pen = 0;
    plan.bytes = 0;
    plan.step_count = 0;
    PlanStep& entry = new_step(plan, StepKind::entry, count, start.cursor_x, start.cursor_y);
    entry.count = 1;
    entry.pens[0] = start.pen;
    entry.cost[0] = 0;
    if (count == 0) return;

    for (int k = count - 1, next = -1; k >= 0; --k) {
        plan.next_foreground[k] = next;
        const RowCell& cell = plan.cells[plan.differing[k]];
        if (!shows_background_only(cell.glyph)) next = cell.colours & 0x8F;
    }

    // Whether the blank in column x goes on into column x + 1, on its background.
    const auto run_goes_on = [&](int x) {
        return x >= 1 && x < screen_columns && plan.cells[x].glyph == ' ' && plan.cells[x + 1].glyph == ' ' &&
               (plan.cells[x].colours & 0x70) == (plan.cells[x + 1].colours & 0x70);
    };
    std::fill(plan.arrivals, plan.arrivals + count + 1, -1);
    arrive(plan, 0, 0);
    int last = 0;  // the last differing cell within the run of blanks from the current one
    for (int k = 0; k < count; ++k) {
        const int x = plan.differing[k];
        const int paint = plan.step_count;
        PlanStep& painted = new_step(plan, StepKind::paint, k, x < screen_columns ? x + 1 : 0, y);
        for (int from = plan.arrivals[k]; from >= 0; from = plan.steps[from].next_arrival)
            plan_transitions(plan, from, painted, y, settings);
        // An erase of the blanks from here to the last that differs on their
        // background, where the run starts or resumes after cells that show
        // already (a later start only saves writing single blanks).
        const bool run_starts = k == 0 || plan.differing[k - 1] != x - 1 || !run_goes_on(x - 1);
        if (plan.cells[x].glyph == ' ' && settings.background_erase && run_starts) {
            int end = x;
            while (run_goes_on(end)) ++end;
            if (last < k) last = k;
            while (last + 1 < count && plan.differing[last + 1] <= end) ++last;
            const int erase = plan.step_count;
            PlanStep& erased = new_step(plan, StepKind::erase, k, x, y);
            erased.erase_last = plan.differing[last];
            // EL where it is shorter than a count and erases only the page.
            erased.erase_by_line = end == screen_columns && settings.page_fills_terminal &&
                                   erase_piece(erased.erase_last - x + 1, false).length > 3;
            for (int from = plan.arrivals[k]; from >= 0; from = plan.steps[from].next_arrival)
                plan_transitions(plan, from, erased, y, settings);
            arrive(plan, erase, last + 1);
        }
        arrive(plan, paint, k + 1);
    }

    int best_cost = no_cost;
    for (int from = plan.arrivals[count]; from >= 0; from = plan.steps[from].next_arrival)
        for (int s = 0; s < plan.steps[from].count; ++s)
            if (plan.steps[from].cost[s] < best_cost) {
                best_cost = plan.steps[from].cost[s];
                plan.end_step = from;
                plan.end_pen = s;
            }
    plan.bytes = best_cost / byte_cost;
}

// Where the planned row leaves the cursor and the pen.
void plan_end(const RowPlan& plan, int& cursor_x, int& cursor_y, int& pen) {
    const PlanStep& last = plan.steps[plan.end_step];
    cursor_x = last.cursor_x;
    cursor_y = last.cursor_y;
    pen = last.pens[plan.end_pen];
}

// A row's plan as it is carried out.
struct RowPath {
    struct Step {
        StepKind kind;
        bool erase_by_line;
        unsigned char x, erase_last;  // the cell painted, or the first and last erased
        unsigned char glyph;          // the glyph painted
        short pen;                    // the pen it is done in
    };
    int count;
    Step steps[screen_columns];  // the last first
};

void take_path(const RowPlan& plan, RowPath& path) {
    path.count = 0;
    for (int step = plan.end_step, pen = plan.end_pen; step > 0;) {
        const PlanStep& s = plan.steps[step];
        path.steps[path.count++] = {s.kind, s.erase_by_line, static_cast<unsigned char>(s.x),
                                    static_cast<unsigned char>(s.erase_last), plan.cells[s.x].glyph,
                                    static_cast<short>(s.pens[pen])};
        step = s.from_step[pen];
        pen = s.from_pen[pen];
    }
}

// Carries out one planned step on the terminal's picture.
void run_step(TerminalPicture& picture, const RowPath::Step& step, int y, const EncoderSettings& settings,
              Frame& frame) {
    const int at = (y - 1) * screen_columns + (step.x - 1);
    move_to(picture, step.x, y, settings, frame);
    set_pen(picture, step.pen, settings, frame);
    if (step.kind == StepKind::erase) {
        put(frame, erase_piece(step.erase_last - step.x + 1, step.erase_by_line));
        const int cells = (step.erase_by_line ? screen_columns : step.erase_last) - step.x + 1;
        std::memset(picture.glyphs + at, ' ', static_cast<std::size_t>(cells));
        std::fill(picture.colours + at, picture.colours + at + cells, static_cast<std::uint16_t>(step.pen));
        return;
    }
    put_glyph(frame, step.glyph, settings);
    picture.glyphs[at] = step.glyph;
    picture.colours[at] = static_cast<std::uint16_t>(step.pen);
    // In the last column the cursor stays put (auto-wrap is off), but
    // terminals differ in what they remember there: move afresh.
    picture.cursor_x = step.x < screen_columns ? step.x + 1 : 0;
}

// Whether the frame paints row y: it changed since the last frame, or it
// holds blinking cells and the phase turned, or nothing is known.
bool row_to_paint(const TerminalPicture& picture, int y, bool changed, bool blink_visible) {
    return !picture.model_known || changed || (picture.row_blinks[y - 1] && blink_visible != picture.blink_shown);
}

// Makes row y of the terminal show the model's row by its plan; the picture
// keeps the model's row as shown.
void paint_row(TerminalPicture& picture, const ScreenModel& model, int y, const RowPath& path,
               const EncoderSettings& settings, Frame& frame) {
    constexpr int row_bytes = screen_columns * 2;
    const unsigned char* model_row = model.page.bytes + (y - 1) * row_bytes;
    std::memcpy(picture.model_shown.bytes + (y - 1) * row_bytes, model_row, row_bytes);
    bool blinks = false;
    for (int i = 1; i < row_bytes; i += 2) blinks |= (model_row[i] & 0x80) != 0;
    picture.row_blinks[y - 1] = blinks;
    for (int i = path.count - 1; i >= 0; --i) run_step(picture, path.steps[i], y, settings, frame);
}

// A clear of the terminal to blanks in `colours` (colour_default: the
// terminal's own): how the terminal is after it.
struct Clear {
    bool resets;  // the pen is not known: everything is reset and the cursor goes home
    int pen;      // the pen after it
    std::uint16_t cells() const { return static_cast<std::uint16_t>(pen == pen_default ? colour_default : pen); }
};

Clear clear_of(const TerminalPicture& picture, int colours) {
    if (picture.pen < 0 || colours == colour_default) return {true, colours == colour_default ? pen_default : colours};
    return {false, (picture.pen & 0x8F) | (colours & 0x70)};  // only the background changes
}

// The bytes of a clear: ED 2 in the pen's colours, after whatever makes
// them the clear's.
Piece clear_piece(const TerminalPicture& picture, const Clear& clear, const EncoderSettings& settings) {
    Piece piece;
    if (clear.resets) {
        // CAN first: it ends any sequence that an interrupted write left open.
        if (settings.cancel_control) piece.add('\x18');
        if (clear.pen == pen_default) {
            piece.add("\x1b[0m");
        } else {
            const Piece pen = pen_change(pen_default, clear.pen, settings);
            piece.add("\x1b[0;");
            for (int i = 2; i < pen.length; ++i) piece.add(pen.bytes[i]);
        }
        piece.add("\x1b[H");
    } else {
        piece.add(pen_change(picture.pen, clear.pen, settings));
    }
    piece.add("\x1b[2J");
    return piece;
}

// Clears the terminal in its own colours (colour_default), or where erasing
// fills with the background colour, in the background of `colours`: the
// page's blanks of that background are painted already.
void clear_terminal(TerminalPicture& picture, int colours, const EncoderSettings& settings, Frame& frame) {
    const Clear clear = clear_of(picture, colours);
    put(frame, clear_piece(picture, clear, settings));
    std::memset(picture.glyphs, ' ', sizeof picture.glyphs);
    std::fill(std::begin(picture.colours), std::end(picture.colours), clear.cells());
    picture.pen = clear.pen;
    if (clear.resets) {
        picture.cursor_x = 1;
        picture.cursor_y = 1;
    }
    picture.model_known = false;
}

// The plan of a whole page: the rows to paint and their paths, and the
// length of it all with the move to the model's cursor.
struct PagePlan {
    bool painted[screen_rows];
    RowPath rows[screen_rows];
    int bytes;
};

// Plans the page from the terminal as it is, or as it is after `clear`: the
// rows to paint one after the other. Gives up (bytes no_cost) once the plan
// is longer than `limit`.
void plan_page(const TerminalPicture& picture, const ScreenModel& model, const bool* changed, bool blink_visible,
               const EncoderSettings& settings, const Clear* clear, int limit, PagePlan& page) {
    unsigned char blank_glyphs[screen_columns];
    std::uint16_t blank_colours[screen_columns];
    int cursor_x = picture.cursor_x, cursor_y = picture.cursor_y, pen = picture.pen;
    if (clear) {
        std::memset(blank_glyphs, ' ', sizeof blank_glyphs);
        std::fill(std::begin(blank_colours), std::end(blank_colours), clear->cells());
        pen = clear->pen;
        if (clear->resets) cursor_x = cursor_y = 1;
    }
    page.bytes = 0;
    RowPlan plan;
    for (int y = 1; y <= screen_rows; ++y) {
        page.painted[y - 1] = clear || row_to_paint(picture, y, changed[y - 1], blink_visible);
        if (!page.painted[y - 1]) continue;
        const int row = (y - 1) * screen_columns;
        const RowStart start = clear ? RowStart{blank_glyphs, blank_colours, cursor_x, cursor_y, pen}
                                     : RowStart{picture.glyphs + row, picture.colours + row, cursor_x, cursor_y, pen};
        plan_row(plan, start, model, y, blink_visible, settings);
        page.bytes += plan.bytes;
        if (page.bytes > limit) {
            page.bytes = no_cost;
            return;
        }
        take_path(plan, page.rows[y - 1]);
        plan_end(plan, cursor_x, cursor_y, pen);
    }
    page.bytes += cursor_move<ByteCount>(cursor_x, cursor_y, model.cursor_x, model.cursor_y, settings).length;
}

// Makes the terminal show the model's page. Where erasing fills with the
// background colour and the page fills the terminal, a new page (most rows
// changed since the last frame, changed_rows of them) may be cheaper over a
// terminal cleared first in one background colour: black, or one of the two
// of most of the page's other blanks. The plans are compared by their length,
// clear included.
void encode_page(TerminalPicture& picture, const ScreenModel& model, const bool* changed, int changed_rows,
                 bool blink_visible, const EncoderSettings& settings, Frame& frame) {
    const bool must_clear = picture.pen == pen_unknown;
    const bool may_clear = settings.background_erase && settings.page_fills_terminal &&
                           (must_clear || !picture.model_known || changed_rows * 2 >= screen_rows);
    if (!may_clear) {
        if (must_clear) clear_terminal(picture, colour_default, settings, frame);
        RowPlan plan;
        RowPath path;
        for (int y = 1; y <= screen_rows; ++y) {
            if (!row_to_paint(picture, y, changed[y - 1], blink_visible)) continue;
            const int row = (y - 1) * screen_columns;
            plan_row(plan,
                     {picture.glyphs + row, picture.colours + row, picture.cursor_x, picture.cursor_y, picture.pen},
                     model, y, blink_visible, settings);
            take_path(plan, path);
            paint_row(picture, model, y, path, settings, frame);
        }
        return;
    }

    int blanks[8] = {};
    for (int at = 0; at < screen_cells; ++at) {
        const unsigned char attribute = model.page.bytes[at * 2 + 1];
        if (shown_glyph(model.page.bytes[at * 2], attribute, blink_visible) == ' ') ++blanks[(attribute >> 4) & 7];
    }
    int candidates[3] = {0, -1, -1};
    for (int background = 1; background < 8; ++background) {
        if (blanks[background] == 0) continue;
        if (candidates[1] < 0 || blanks[background] > blanks[candidates[1]]) {
            candidates[2] = candidates[1];
            candidates[1] = background;
        } else if (candidates[2] < 0 || blanks[background] > blanks[candidates[2]]) {
            candidates[2] = background;
        }
    }
    // Each plan is given up once it is longer than the best so far: black
    // first, as most pages are mostly black.
    PagePlan plans[2];
    int best = 0, best_clear = -1, best_bytes = no_cost;
    for (int i = 0; i < 4; ++i) {
        const int background = i == 0 ? 0 : i == 1 ? -1 : candidates[i - 1];
        if (i > 1 && background < 0) continue;
        if (i == 1 && must_clear) continue;
        PagePlan& trial = plans[best_bytes == no_cost ? 0 : 1 - best];
        int bytes;
        if (background < 0) {
            plan_page(picture, model, changed, blink_visible, settings, nullptr, best_bytes, trial);
            bytes = trial.bytes;
        } else {
            const Clear clear = clear_of(picture, 0x07 | background << 4);
            const int clear_bytes = clear_piece(picture, clear, settings).length;
            plan_page(picture, model, changed, blink_visible, settings, &clear, best_bytes - clear_bytes, trial);
            bytes = trial.bytes < no_cost ? clear_bytes + trial.bytes : no_cost;
        }
        if (bytes < best_bytes) {
            best_bytes = bytes;
            best = static_cast<int>(&trial - plans);
            best_clear = background < 0 ? -1 : 0x07 | background << 4;
        }
    }
    if (best_clear >= 0) clear_terminal(picture, best_clear, settings, frame);
    const PagePlan& page = plans[best];
    for (int y = 1; y <= screen_rows; ++y)
        if (page.painted[y - 1]) paint_row(picture, model, y, page.rows[y - 1], settings, frame);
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
    // The rows that differ from the last frame's model, compared once.
    constexpr int row_bytes = screen_columns * 2;
    bool changed[screen_rows];
    int changed_rows = 0;
    for (int y = 0; y < screen_rows; ++y) {
        changed[y] = !picture.model_known || std::memcmp(picture.model_shown.bytes + y * row_bytes,
                                                         model.page.bytes + y * row_bytes, row_bytes) != 0;
        changed_rows += changed[y];
    }
    encode_page(picture, model, changed, changed_rows, blink_visible, settings, frame);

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
    clear_terminal(picture, colour_default, settings, frame);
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
