#pragma once
// The row planner: how one terminal row is made to show a model row in the
// fewest bytes. It plans the whole row at once as a search over the ways
// through its differing cells and the pens each step may leave, prices every
// way by the pen and move vocabulary, and then carries out the cheapest.
#include "pen_and_moves.h"
#include "screen_encoder.h"

namespace screen_encoding {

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

enum class StepKind : unsigned char { Entry, Paint, Erase };

constexpr int step_pens = 12;  // pens kept after one step
// Costs are bytes times this, plus one for each foreground set at a blank
// before it is needed: of two ways as short, the one that leaves the pen
// alone wins. A row has fewer steps than this, so the bytes stay exact.
constexpr int byte_cost = 256;
constexpr int no_cost = 1 << 30;

struct PlanStep {
    StepKind kind;
    bool erase_by_line;      // the erase is EL: the cells to the row's end
    int index;               // of the cell painted or first erased among the differing cells
    int x;                   // that cell's column
    int erase_last;          // the last cell erased that differs
    int cursor_x, cursor_y;  // where the cursor is after the step (0: column not known)
    int next_arrival;        // the next step after which the same differing cell comes
    int count;               // pens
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
    // Per differing cell: the colours of the next glyph to paint after it,
    // whose foreground and blink a blank's pen may take on ahead; -1 for none.
    int next_foreground[screen_columns];
    PlanStep steps[1 + 2 * screen_columns];
    int step_count;
    int arrivals[screen_columns + 1];  // per differing cell: the first step after which it comes
    // The cheapest plan: its last step (0: nothing to do) and pen there, its length.
    int end_step, end_pen, bytes;
};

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

// Plans row y of the model over a terminal row that starts as `start`.
void plan_row(RowPlan& plan, const RowStart& start, const ScreenModel& model, int y, bool blink_visible,
              const EncoderSettings& settings);

// Where the planned row leaves the cursor and the pen.
void plan_end(const RowPlan& plan, int& cursor_x, int& cursor_y, int& pen);

// The cheapest plan's steps, to carry out.
void take_path(const RowPlan& plan, RowPath& path);

// Whether the frame paints row y: it changed since the last frame, or it
// holds blinking cells and the phase turned, or nothing is known.
inline bool row_to_paint(const TerminalPicture& picture, int y, bool changed, bool blink_visible) {
    return !picture.model_known || changed || (picture.row_blinks[y - 1] && blink_visible != picture.blink_shown);
}

// Makes row y of the terminal show the model's row by its plan; the picture
// keeps the model's row as shown.
void paint_row(TerminalPicture& picture, const ScreenModel& model, int y, const RowPath& path,
               const EncoderSettings& settings, Frame& frame);

}  // namespace screen_encoding
