// What every backend shows beside the model's cells: the blink's phases and
// the notice that stands in for the page while the window is too small. Pure
// code, decided once here, so that the backends only draw what they are
// told.
#include "presentation.h"

namespace {

// Whether the phase of length phase_ms that now falls in is an even one:
// the first, lit phase counts as even.
bool in_even_phase(const Presentation& presentation, std::int64_t now_ms, int phase_ms) {
    // With 228 ms phases, 227 ms after the start gives 0, which is lit, and 228 gives 1, which is
    // dark. The time must not lie before the start, as the division rounds towards zero.
    return ((now_ms - presentation.blink_start_ms) / phase_ms) % 2 == 0;
}

int ms_to_turn(const Presentation& presentation, std::int64_t now_ms, int phase_ms) {
    // Runs from phase_ms down to 1 and is never 0: at 227 ms of a 228 ms phase 1 is left, at 228
    // the next full phase.
    return static_cast<int>(phase_ms - (now_ms - presentation.blink_start_ms) % phase_ms);
}

// A word of the sentence, before it is placed.
struct Word {
    // Room for 11 characters and the closing 0, which the longest word, "characters;", fills
    // exactly.
    char text[12] = {};
    bool times_sign = false;
    int width = 0;
};

Word text_word(const char* text) {
    Word word;
    while (text[word.width] != '\0' && word.width < static_cast<int>(sizeof word.text) - 1) {
        word.text[word.width] = text[word.width];
        ++word.width;
    }
    return word;
}

// A number in decimal, with an optional character after it.
Word number_word(int number, char after = '\0') {
    // The digits come out lowest first and are copied back in reverse. A negative number counts as
    // 0, and the do loop still gives 0 one digit. Ten digits and the character after them just fit
    // a Word.
    char digits[12];
    int count = 0;
    unsigned value = number < 0 ? 0u : static_cast<unsigned>(number);
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    Word word;
    while (count > 0) word.text[word.width++] = digits[--count];
    if (after != '\0') word.text[word.width++] = after;
    return word;
}

Word times_word() {
    Word word;
    // The text stays empty, so the width has to be set by hand for the layout to keep a cell for
    // the sign.
    word.times_sign = true;
    word.width = 1;
    return word;
}

}  // namespace

void start_presentation(Presentation& presentation, int columns, int rows, std::int64_t now_ms) {
    presentation = Presentation{};
    presentation.blink_start_ms = now_ms;
    resize_presentation(presentation, columns, rows);
}

bool resize_presentation(Presentation& presentation, int columns, int rows) {
    const bool changed = columns != presentation.columns || rows != presentation.rows;
    presentation.columns = columns;
    presentation.rows = rows;
    presentation.too_small = columns < screen_columns || rows < screen_rows;
    // The notice names the window's size, so one drawn for the old size no longer holds.
    if (changed) presentation.notice_on_show = false;
    return changed;
}

void forget_notice(Presentation& presentation) { presentation.notice_on_show = false; }

// Asking changes the answer: Notice is returned once and then counts as drawn, so the caller has
// to draw it whenever it gets it.
ToShow what_to_show(Presentation& presentation) {
    if (!presentation.too_small) {
        presentation.notice_on_show = false;
        return ToShow::Page;
    }
    if (presentation.notice_on_show) return ToShow::Nothing;
    presentation.notice_on_show = true;
    return ToShow::Notice;
}

bool blink_visible(const Presentation& presentation, std::int64_t now_ms) {
    return in_even_phase(presentation, now_ms, blink_phase_ms);
}

int ms_to_blink_turn(const Presentation& presentation, std::int64_t now_ms, bool page_blinks) {
    if (presentation.too_small || !page_blinks) return -1;
    return ms_to_turn(presentation, now_ms, blink_phase_ms);
}

SizeNotice lay_out_size_notice(int columns, int rows) {
    // clang-format off
    const Word sentence[] = {
        text_word("This"),     text_word("terminal"), text_word("is"),
        number_word(columns),  times_word(),          number_word(rows),
        text_word("characters;"), text_word("kyxapp"), text_word("needs"),
        text_word("at"),       text_word("least"),    number_word(screen_columns),
        times_word(),          number_word(screen_rows, '.'), text_word("Please"),
        text_word("make"),     text_word("it"),       text_word("larger."),
    };
    // clang-format on
    static_assert(sizeof sentence / sizeof sentence[0] == notice_word_capacity);

    // Only the first count entries are filled in; the rest have no set values and must not be
    // read.
    SizeNotice notice;
    int x = 1, y = 1;
    for (const Word& word : sentence) {
        // Here x is the column just after the last word, where the space would go, so the new word
        // would end at x + width. In 20 columns, "x" after "This terminal is 20" would end at 21
        // and wraps. At column 1 a word never wraps, as a new row would give it no more room.
        if (x > 1 && x + word.width > columns) {
            ++y;
            x = 1;
            if (y > rows) break;
        } else if (x > 1) {
            ++x;  // the space between words
        }
        NoticeWord& placed = notice.words[notice.count++];
        for (int i = 0; i < static_cast<int>(sizeof placed.text); ++i) placed.text[i] = word.text[i];
        placed.times_sign = word.times_sign;
        placed.x = x;
        placed.y = y;
        // The smaller of the word's width and the cells left in the row: "terminal" in 5 columns
        // shows 5. The text itself is stored whole, so a backend must write no more than shown
        // characters.
        placed.shown = word.width < columns - x + 1 ? word.width : columns - x + 1;
        x += placed.shown;
    }
    return notice;
}
