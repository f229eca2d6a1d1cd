// The presentation every backend shares: the blink's phases from the start,
// which cells go blank, when nothing waits for time, and the too-small
// notice: drawn once per size, back after a page, its words wrapped to the
// window.
#include "presentation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The clock is only a number here: the tests pass in this start plus an offset, so nothing waits
// and every result is exact. It isn't zero, so a phase counted from the clock's own zero would
// show. 1,000,000 is 4385 phases of 228 ms and 220 ms more, which would be a dark phase with 8 ms
// left instead of a lit one with 228.
constexpr std::int64_t start = 1'000'000;

TEST(BlinkClock, PhasesOfTheCellsCountFromTheStart) {
    Presentation p;
    start_presentation(p, 80, 25, start);
    struct Case {
        int after_ms;
        bool cells_lit;
        int to_cells_turn;
    };
    // The cases sit on both sides of each turn. A phase lasts 16 * 1000 / 70 = 228 ms in whole
    // numbers, so 227 is the last lit millisecond and 228 the first dark one. At 1000 four phases
    // (912 ms) are over; the fifth is lit and ends at 1140, 140 ms on.
    const Case cases[] = {
        {0, true, 228},  {113, true, 115}, {227, true, 1},    {228, false, 228},
        {455, false, 1}, {456, true, 228}, {1000, true, 140},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after_ms);
        EXPECT_EQ(blink_visible(p, start + c.after_ms), c.cells_lit);
        EXPECT_EQ(ms_to_blink_turn(p, start + c.after_ms, true), c.to_cells_turn);
    }
}

TEST(BlinkClock, OnlyBlinkingCellsGoBlankInTheDarkPhase) {
    const struct {
        unsigned char attribute;
        bool lit_phase, dark_phase;
    } cases[] = {{0x07, true, true}, {0x8E, true, false}, {0x0E, true, true}, {0xF0, true, false}, {0x70, true, true}};
    // Only bit 7 matters: 0x8E and 0x0E differ in nothing else, nor do 0xF0 and 0x70, yet only the
    // first of each pair goes blank.
    for (const auto& c : cases) {
        EXPECT_EQ(cell_shows_glyph(c.attribute, true), c.lit_phase) << int{c.attribute};
        EXPECT_EQ(cell_shows_glyph(c.attribute, false), c.dark_phase) << int{c.attribute};
    }
}

TEST(BlinkClock, NoTimeLimitWhenNothingBlinksOrTheNoticeStands) {
    Presentation p;
    start_presentation(p, 80, 25, start);
    EXPECT_EQ(ms_to_blink_turn(p, start + 10, false), -1);
    resize_presentation(p, 79, 25);
    EXPECT_EQ(ms_to_blink_turn(p, start + 10, true), -1);
    resize_presentation(p, 100, 40);  // larger than the page is big enough
    // The resizes leave the blink's start alone: 10 ms of the first phase are gone, so 218 of its
    // 228 remain.
    EXPECT_EQ(ms_to_blink_turn(p, start + 10, true), 218);
}

TEST(TooSmall, TheNoticeIsDrawnOncePerSizeAndAfterALostPicture) {
    Presentation p;
    start_presentation(p, 80, 25, start);
    EXPECT_EQ(what_to_show(p), ToShow::Page);

    struct Step {
        const char* what;
        int columns, rows;  // 0: no resize, a lost picture instead
        bool changed;
        ToShow first, then;
    };
    // The steps run in order on one Presentation, so each starts from the state the one before
    // left. Moving or inserting a step can change what the later ones expect.
    const Step steps[] = {
        {"narrower", 79, 25, true, ToShow::Notice, ToShow::Nothing},
        {"the same size again", 79, 25, false, ToShow::Nothing, ToShow::Nothing},
        {"lower as well", 60, 20, true, ToShow::Notice, ToShow::Nothing},
        {"a lost picture", 0, 0, false, ToShow::Notice, ToShow::Nothing},
        {"big enough", 81, 30, true, ToShow::Page, ToShow::Page},
        {"lower only", 81, 24, true, ToShow::Notice, ToShow::Nothing},
        {"exactly the page", 80, 25, true, ToShow::Page, ToShow::Page},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.columns == 0)
            forget_notice(p);
        else
            EXPECT_EQ(resize_presentation(p, s.columns, s.rows), s.changed);
        EXPECT_EQ(what_to_show(p), s.first);
        // Asking is not a plain query: an answer of Notice marks the notice as on show, so the
        // second call gives Nothing. Page is given again each time.
        EXPECT_EQ(what_to_show(p), s.then);
        EXPECT_EQ(p.too_small, s.first != ToShow::Page);
    }
}

TEST(TooSmall, APageInBetweenMakesTheNoticeComeBackForTheSameSize) {
    Presentation p;
    start_presentation(p, 70, 25, start);
    EXPECT_EQ(what_to_show(p), ToShow::Notice);
    resize_presentation(p, 80, 25);
    EXPECT_EQ(what_to_show(p), ToShow::Page);
    // The same 70 columns as at the start, where the notice was already shown once. The page has
    // covered it since, so the earlier showing must not count.
    resize_presentation(p, 70, 25);
    EXPECT_EQ(what_to_show(p), ToShow::Notice);
}

// The notice as rows of text, the multiplication sign as 'x', cut words cut.
std::vector<std::string> notice_rows(const SizeNotice& notice, int columns, int rows) {
    std::vector<std::string> text(static_cast<std::size_t>(rows), std::string(static_cast<std::size_t>(columns), ' '));
    for (int i = 0; i < notice.count; ++i) {
        const NoticeWord& w = notice.words[i];
        // EXPECT rather than ASSERT, because a googletest ASSERT returns without a value and this
        // function returns the rows.
        EXPECT_GE(w.x, 1);
        EXPECT_LE(w.x + w.shown - 1, columns) << w.text;
        EXPECT_LE(w.y, rows) << w.text;
        EXPECT_EQ(w.times_sign, w.text[0] == '\0');
        const std::string word = w.times_sign ? std::string("x") : std::string(w.text);
        // The word's cell counts from 1 and the string from 0. As many blanks go out as characters
        // come in, so the row keeps its width and later words land in their own columns.
        text[static_cast<std::size_t>(w.y - 1)].replace(static_cast<std::size_t>(w.x - 1),
                                                        static_cast<std::size_t>(w.shown), word, 0,
                                                        static_cast<std::size_t>(w.shown));
    }
    for (std::string& row : text)
        while (!row.empty() && row.back() == ' ') row.pop_back();
    return text;
}

TEST(SizeNotice, WordsWrapToTheWindowAndWhatDoesNotFitIsLeftOut) {
    struct Case {
        int columns, rows;
        std::vector<std::string> shown;
    };
    // At 79 columns the first row ends with "make" exactly in column 79. At 20, "This terminal is
    // 20" takes 19, and a space and the sign would need 21, so the sign opens the next row. At 5
    // columns "is 5" fills row 3, and what follows would start on row 4, so it is left out.
    const Case cases[] = {
        {79, 25, {"This terminal is 79 x 25 characters; kyxapp needs at least 80 x 25. Please make", "it larger."}},
        {20,
         6,
         {"This terminal is 20", "x 6 characters;", "kyxapp needs at", "least 80 x 25.", "Please make it", "larger."}},
        {20, 3, {"This terminal is 20", "x 3 characters;", "kyxapp needs at"}},
        // A word wider than the window is cut at its edge.
        {5, 3, {"This", "termi", "is 5"}},
        {1, 2, {"T", "t"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
        const SizeNotice notice = lay_out_size_notice(c.columns, c.rows);
        std::vector<std::string> expected = c.shown;
        // notice_rows gives one string per window row, so the rows without words are expected as
        // empty strings.
        expected.resize(static_cast<std::size_t>(c.rows));
        EXPECT_EQ(notice_rows(notice, c.columns, c.rows), expected);
    }
}

TEST(SizeNotice, TheWholeSentenceFitsAWideWindow) {
    const SizeNotice notice = lay_out_size_notice(200, 1);
    // The sentence has 18 words, each sign counting as one, and fills the array exactly. A longer
    // sentence needs a larger notice_word_capacity. ASSERT stops the test before words are read by
    // a wrong count.
    ASSERT_EQ(notice.count, notice_word_capacity);
    EXPECT_EQ(notice_rows(notice, 200, 1)[0],
              "This terminal is 200 x 1 characters; kyxapp needs at least 80 x 25. Please make it larger.");
}

}  // namespace
