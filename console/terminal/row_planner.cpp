// The row planner at work: the search over a row's differing cells, one
// step (a cell painted or a run of blanks erased) after another, keeping the
// cheapest way to every pen each step may leave; and the carrying out of the
// cheapest way on the terminal's picture.
#include "row_planner.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace screen_encoding {
namespace {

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
    const int action =
        to.kind == StepKind::Paint ? target.length : erase_piece(to.erase_last - to.x + 1, to.erase_by_line).length;
    const bool blank = to.kind == StepKind::Erase || shows_background_only(target.glyph);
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
            offer(to, target.colours, base + pen_change<ByteCount>(pen, target.colours, settings).length * byte_cost,
                  from, s);
            continue;
        }
        if (pen >= 0 && same_background(pen, target.colours)) {
            offer(to, pen, base, from, s, s);  // the pen paints this background already
            continue;
        }
        const int kept = pen >= 0 ? with_background_of(pen, target.colours) : -1;
        if (kept >= 0)
            offer(to, kept, base + pen_change<ByteCount>(pen, kept, settings).length * byte_cost, from, s, s);
        const int next = plan.next_foreground[to.index];
        const int ahead = next >= 0 ? with_background_of(next, target.colours) : kept >= 0 ? -1 : target.colours;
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

// Every step after which differing cell k comes, offered the ways into step `to`.
void plan_into(RowPlan& plan, int k, PlanStep& to, int y, const EncoderSettings& settings) {
    for (int from = plan.arrivals[k]; from >= 0; from = plan.steps[from].next_arrival)
        plan_transitions(plan, from, to, y, settings);
}

// Fills the row's cells with what row y of the model shows and lists those
// that the terminal, as `start` has it, does not show yet.
void collect_differing_cells(RowPlan& plan, const RowStart& start, const ScreenModel& model, int y, bool blink_visible,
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
}

// Per differing cell, the colours of the next glyph to paint after it.
void note_next_foregrounds(RowPlan& plan) {
    for (int k = plan.differing_count - 1, next = -1; k >= 0; --k) {
        plan.next_foreground[k] = next;
        const RowCell& cell = plan.cells[plan.differing[k]];
        if (!shows_background_only(cell.glyph)) next = cell.colours;
    }
}

// Whether the blank in column x goes on into column x + 1, on its background.
bool run_goes_on(const RowPlan& plan, int x) {
    return x >= 1 && x < screen_columns && plan.cells[x].glyph == ' ' && plan.cells[x + 1].glyph == ' ' &&
           same_background(plan.cells[x].colours, plan.cells[x + 1].colours);
}

// At differing cell k, an erase of the blanks from there to the last that
// differs on their background, where the run starts or resumes after cells
// that show already (a later start only saves writing single blanks).
// `last` is the last differing cell within the run of blanks from the
// current one, carried from cell to cell.
void plan_erase_run(RowPlan& plan, int k, int y, int& last, const EncoderSettings& settings) {
    const int x = plan.differing[k];
    if (plan.cells[x].glyph != ' ' || !settings.background_erase) return;
    const bool run_starts = k == 0 || plan.differing[k - 1] != x - 1 || !run_goes_on(plan, x - 1);
    if (!run_starts) return;
    int end = x;
    while (run_goes_on(plan, end)) ++end;
    if (last < k) last = k;
    while (last + 1 < plan.differing_count && plan.differing[last + 1] <= end) ++last;
    const int erase = plan.step_count;
    PlanStep& erased = new_step(plan, StepKind::Erase, k, x, y);
    erased.erase_last = plan.differing[last];
    // EL where it is shorter than a count and erases only the page.
    erased.erase_by_line = end == screen_columns && settings.page_fills_terminal &&
                           erase_piece(erased.erase_last - x + 1, false).length > 3;
    plan_into(plan, k, erased, y, settings);
    arrive(plan, erase, last + 1);
}

// The cheapest of the ways that reach the row's end.
void take_cheapest_end(RowPlan& plan) {
    int best_cost = no_cost;
    const int count = plan.differing_count;
    for (int from = plan.arrivals[count]; from >= 0; from = plan.steps[from].next_arrival)
        for (int s = 0; s < plan.steps[from].count; ++s)
            if (plan.steps[from].cost[s] < best_cost) {
                best_cost = plan.steps[from].cost[s];
                plan.end_step = from;
                plan.end_pen = s;
            }
    plan.bytes = best_cost / byte_cost;
}

// Carries out one planned step on the terminal's picture.
void run_step(TerminalPicture& picture, const RowPath::Step& step, int y, const EncoderSettings& settings,
              Frame& frame) {
    const int at = (y - 1) * screen_columns + (step.x - 1);
    move_to(picture, step.x, y, settings, frame);
    set_pen(picture, step.pen, settings, frame);
    if (step.kind == StepKind::Erase) {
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

}  // namespace

void plan_row(RowPlan& plan, const RowStart& start, const ScreenModel& model, int y, bool blink_visible,
              const EncoderSettings& settings) {
    collect_differing_cells(plan, start, model, y, blink_visible, settings);
    const int count = plan.differing_count;
    plan.end_step = 0;
    plan.end_pen = 0;
    plan.bytes = 0;
    plan.step_count = 0;
    PlanStep& entry = new_step(plan, StepKind::Entry, count, start.cursor_x, start.cursor_y);
    entry.count = 1;
    entry.pens[0] = start.pen;
    entry.cost[0] = 0;
    if (count == 0) return;

    note_next_foregrounds(plan);
    std::fill(plan.arrivals, plan.arrivals + count + 1, -1);
    arrive(plan, 0, 0);
    int last = 0;  // the last differing cell within the run of blanks from the current one
    for (int k = 0; k < count; ++k) {
        const int x = plan.differing[k];
        const int paint = plan.step_count;
        PlanStep& painted = new_step(plan, StepKind::Paint, k, x < screen_columns ? x + 1 : 0, y);
        plan_into(plan, k, painted, y, settings);
        plan_erase_run(plan, k, y, last, settings);
        arrive(plan, paint, k + 1);
    }
    take_cheapest_end(plan);
}

void plan_end(const RowPlan& plan, int& cursor_x, int& cursor_y, int& pen) {
    const PlanStep& last = plan.steps[plan.end_step];
    cursor_x = last.cursor_x;
    cursor_y = last.cursor_y;
    pen = last.pens[plan.end_pen];
}

void take_path(const RowPlan& plan, RowPath& path) {
    path.count = 0;
    for (int step = plan.end_step, pen = plan.end_pen; step > 0;) {
        const PlanStep& s = plan.steps[step];
        path.steps[path.count++] = {s.kind,
                                    s.erase_by_line,
                                    static_cast<unsigned char>(s.x),
                                    static_cast<unsigned char>(s.erase_last),
                                    plan.cells[s.x].glyph,
                                    static_cast<short>(s.pens[pen])};
        step = s.from_step[pen];
        pen = s.from_pen[pen];
    }
}

void paint_row(TerminalPicture& picture, const ScreenModel& model, int y, const RowPath& path,
               const EncoderSettings& settings, Frame& frame) {
    constexpr int row_bytes = screen_columns * 2;
    const unsigned char* model_row = model.page.bytes + (y - 1) * row_bytes;
    std::memcpy(picture.model_shown.bytes + (y - 1) * row_bytes, model_row, row_bytes);
    bool any_blink = false;
    for (int i = 1; i < row_bytes; i += 2) any_blink |= blinks(model_row[i]);
    picture.row_blinks[y - 1] = any_blink;
    for (int i = path.count - 1; i >= 0; --i) run_step(picture, path.steps[i], y, settings, frame);
}

}  // namespace screen_encoding
