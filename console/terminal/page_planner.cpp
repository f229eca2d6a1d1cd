// The page strategy: which rows a frame paints and over what. Rows are
// planned one after the other on the terminal as it is; where erasing fills
// with the background colour and most of the page is new, the page is also
// planned over a terminal cleared first in one of a few background colours,
// and the shortest plan, clear included, is carried out.
#include "page_planner.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "pc_colours.h"
#include "pen_and_moves.h"
#include "row_planner.h"

namespace screen_encoding {
namespace {

// A clear of the terminal to blanks in `colours` (colour_default: the
// terminal's own): how the terminal is after it.
struct Clear {
    bool resets;  // the pen is not known: everything is reset and the cursor goes home
    int pen;      // the pen after it
    std::uint16_t cells() const { return static_cast<std::uint16_t>(pen == pen_default ? colour_default : pen); }
};

Clear clear_of(const TerminalPicture& picture, int colours) {
    if (picture.pen < 0 || colours == colour_default) return {true, colours == colour_default ? pen_default : colours};
    return {false, with_background_of(picture.pen, colours)};  // only the background changes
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

// Paints the rows to paint one after the other on the terminal as it is.
void paint_rows_in_place(TerminalPicture& picture, const ScreenModel& model, const bool* changed, bool blink_visible,
                         const EncoderSettings& settings, Frame& frame) {
    RowPlan plan;
    RowPath path;
    for (int y = 1; y <= screen_rows; ++y) {
        if (!row_to_paint(picture, y, changed[y - 1], blink_visible)) continue;
        const int row = (y - 1) * screen_columns;
        plan_row(plan, {picture.glyphs + row, picture.colours + row, picture.cursor_x, picture.cursor_y, picture.pen},
                 model, y, blink_visible, settings);
        take_path(plan, path);
        paint_row(picture, model, y, path, settings, frame);
    }
}

// The backgrounds worth a clear: black, then the two other backgrounds (1-7)
// of most of the page's blanks, most first; -1 where the page has none.
void clear_candidates(const ScreenModel& model, bool blink_visible, int (&candidates)[3]) {
    int blanks[8] = {};
    for (int at = 0; at < screen_cells; ++at) {
        const unsigned char attribute = model.page.bytes[at * 2 + 1];
        if (shown_glyph(model.page.bytes[at * 2], attribute, blink_visible) == ' ') ++blanks[background_of(attribute)];
    }
    candidates[0] = 0;
    candidates[1] = candidates[2] = -1;
    for (int background = 1; background < 8; ++background) {
        if (blanks[background] == 0) continue;
        if (candidates[1] < 0 || blanks[background] > blanks[candidates[1]]) {
            candidates[2] = candidates[1];
            candidates[1] = background;
        } else if (candidates[2] < 0 || blanks[background] > blanks[candidates[2]]) {
            candidates[2] = background;
        }
    }
}

}  // namespace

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

void encode_page(TerminalPicture& picture, const ScreenModel& model, const bool* changed, int changed_rows,
                 bool blink_visible, const EncoderSettings& settings, Frame& frame) {
    const bool must_clear = picture.pen == pen_unknown;
    const bool may_clear = settings.background_erase && settings.page_fills_terminal &&
                           (must_clear || !picture.model_known || changed_rows * 2 >= screen_rows);
    if (!may_clear) {
        if (must_clear) clear_terminal(picture, colour_default, settings, frame);
        paint_rows_in_place(picture, model, changed, blink_visible, settings, frame);
        return;
    }

    int candidates[3];
    clear_candidates(model, blink_visible, candidates);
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
            const Clear clear = clear_of(picture, attribute_of(7, background));
            const int clear_bytes = clear_piece(picture, clear, settings).length;
            plan_page(picture, model, changed, blink_visible, settings, &clear, best_bytes - clear_bytes, trial);
            bytes = trial.bytes < no_cost ? clear_bytes + trial.bytes : no_cost;
        }
        if (bytes < best_bytes) {
            best_bytes = bytes;
            best = static_cast<int>(&trial - plans);
            best_clear = background < 0 ? -1 : attribute_of(7, background);
        }
    }
    if (best_clear >= 0) clear_terminal(picture, best_clear, settings, frame);
    const PagePlan& page = plans[best];
    for (int y = 1; y <= screen_rows; ++y)
        if (page.painted[y - 1]) paint_row(picture, model, y, page.rows[y - 1], settings, frame);
}

}  // namespace screen_encoding
