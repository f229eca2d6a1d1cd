// The row planner's worked row, the one that doc/benchmarks.md walks
// through ("A worked row"): the same cells in, the same path, the same
// bytes out and the same cost, so that the text and the code cannot part.
#include "row_planner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "screen_comparison.h"
#include "terminal_emulator.h"

using namespace screen_encoding;

namespace {

// The row: the form's first field, moved to the row's start and cut to four
// cells of filler (code page 437 0xF0, U+2261), black blanks to the end. Its
// colours by the form screen's legend: '.' white on black, 'l' light blue,
// 'y' yellow, 'k' dark grey.
constexpr int worked_y = 6;
constexpr char worked_glyphs[] = "  NaMe [\xF0\xF0\xF0\xF0]";
constexpr char worked_colours[] = "..llll.ykkkky";

// The terminal's side: the row blank in white on blue, as a clear in blue
// leaves it, the pen white on blue, and the cursor after the last column of
// the row above, where its column is not known.
constexpr unsigned char shown_attribute = 0x1F;
constexpr int start_x = 0, start_y = worked_y - 1;

unsigned char attribute_for(char symbol) {
    switch (symbol) {
        case 'l': return 0x09;
        case 'y': return 0x0E;
        case 'k': return 0x08;
        default: return 0x0F;
    }
}

ScreenModel worked_model() {
    ScreenModel model;
    for (int x = 1; x <= screen_columns; ++x) {
        const bool in_text = x <= static_cast<int>(std::strlen(worked_glyphs));
        model.page.bytes[cell_offset(x, worked_y)] = in_text ? static_cast<unsigned char>(worked_glyphs[x - 1]) : ' ';
        model.page.bytes[cell_offset(x, worked_y) + 1] = attribute_for(in_text ? worked_colours[x - 1] : '.');
    }
    return model;
}

// One step of the chosen path, as the doc's table gives it.
struct WorkedStep {
    StepKind kind;
    int x, last;  // the cell painted, or the first and last erased
    int pen;
    bool operator==(const WorkedStep&) const = default;
};

void PrintTo(const WorkedStep& step, std::ostream* os) {
    *os << (step.kind == StepKind::Erase ? "erase " : "paint ") << step.x << "-" << step.last << " pen " << step.pen;
}

TEST(RowPlanner, WorkedRowOfTheBenchmarksDoc) {
    const ScreenModel model = worked_model();
    auto picture = std::make_unique<TerminalPicture>();
    const int row = (worked_y - 1) * screen_columns;
    std::memset(picture->glyphs + row, ' ', screen_columns);
    std::fill(picture->colours + row, picture->colours + row + screen_columns, shown_attribute);
    picture->cursor_x = start_x;
    picture->cursor_y = start_y;
    picture->pen = shown_attribute;
    EncoderSettings settings;  // 16 colours, UTF-8, erasing in the background colour
    settings.page_fills_terminal = true;

    auto plan = std::make_unique<RowPlan>();
    plan_row(*plan, {picture->glyphs + row, picture->colours + row, picture->cursor_x, picture->cursor_y, picture->pen},
             model, worked_y, true, settings);
    EXPECT_EQ(plan->differing_count, screen_columns);  // every background differs
    EXPECT_EQ(plan->bytes, 49);

    // After the first cell, a blank, two pens are kept: its background
    // with the pen's foreground kept (CR LF, CSI 40 m, the blank: 8 bytes),
    // or with the foreground of the glyph after it taken on ahead (CR LF,
    // CSI 94;40 m, the blank: 11 bytes, and one early foreground).
    const PlanStep& first = plan->steps[1];
    ASSERT_EQ(first.count, 2);
    EXPECT_EQ(first.pens[0], 0x0F);
    EXPECT_EQ(first.cost[0], 8 * byte_cost);
    EXPECT_EQ(first.pens[1], 0x09);
    EXPECT_EQ(first.cost[1], 11 * byte_cost + 1);

    RowPath path;
    take_path(*plan, path);
    std::vector<WorkedStep> steps;
    for (int i = path.count - 1; i >= 0; --i)
        steps.push_back({path.steps[i].kind, path.steps[i].x, path.steps[i].erase_last, path.steps[i].pen});
    constexpr StepKind paint = StepKind::Paint, erase = StepKind::Erase;
    const std::vector<WorkedStep> expected = {
        {paint, 1, 1, 0x09},   {paint, 2, 2, 0x09},                                                  // the two blanks
        {paint, 3, 3, 0x09},   {paint, 4, 4, 0x09},   {paint, 5, 5, 0x09},   {paint, 6, 6, 0x09},    // NaMe
        {paint, 7, 7, 0x09},                                                                         // the blank
        {paint, 8, 8, 0x0E},                                                                         // [
        {paint, 9, 9, 0x08},   {paint, 10, 10, 0x08}, {paint, 11, 11, 0x08}, {paint, 12, 12, 0x08},  // the filler
        {paint, 13, 13, 0x0E},                                                                       // ]
        {erase, 14, 80, 0x0E},                                                                       // EL to the end
    };
    EXPECT_EQ(steps, expected);

    auto frame = std::make_unique<Frame>();
    paint_row(*picture, model, worked_y, path, settings, *frame);
    const std::string bytes(frame->bytes, static_cast<std::size_t>(frame->length));
    EXPECT_EQ(bytes,
              "\r\n\x1b[94;40m  NaMe "
              "\x1b[93m["
              "\x1b[90m\xE2\x89\xA1\xE2\x89\xA1\xE2\x89\xA1\xE2\x89\xA1"  // U+2261 in UTF-8
              "\x1b[93m]"
              "\x1b[K");
    EXPECT_EQ(frame->length, plan->bytes);  // the price is the bytes

    // A terminal in that state shows the model's row after them.
    TerminalEmulator terminal;
    terminal.feed("\x1b[97;44m\x1b[2J\x1b[5;80H");
    terminal.feed(bytes);
    ScreenImage expected_page{};
    for (int at = 0; at < screen_cells; ++at) {
        expected_page.bytes[at * 2] = ' ';
        expected_page.bytes[at * 2 + 1] = shown_attribute;
    }
    std::memcpy(expected_page.bytes + row * 2, model.page.bytes + row * 2, screen_columns * 2);
    ScreenCheck check;
    check.exact = true;
    const ScreenDifferences differences = compare_screen(terminal, expected_page, check);
    EXPECT_TRUE(differences.none()) << differences.report;
}

}  // namespace
