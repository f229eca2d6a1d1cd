// Text entry through the scripted console: the store rule, typed characters
// over the filler in the input attribute, a shorter entry on a revisit, long
// entries that wrap and scroll, and the entry's length limit.
#include "form_fixture.h"

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

// One visit of a text field: the value it leaves and where the form goes.
struct StoreCase {
    const char* name;
    FieldId field;
    bool first_step;
    const char* old_value;
    Keys keys;
    std::string stored;
    FieldId next;
    bool done;
};

void PrintTo(const StoreCase& c, std::ostream* out) { *out << c.name; }

// clang-format off
const StoreCase store_cases[] = {
    {"FirstStepEnterStoresDashes", handle_field, true, "", typed("\r"), "--", real_name_field, false},
    {"FirstStepF10StoresDashesAndEnds", handle_field, true, "", f10, "--", handle_field, true},
    {"FirstStepUpStoresDashesAndWraps", handle_field, true, "", up, "--", address3_field, false},
    {"FirstStepLeftStoresDashesAndStays", handle_field, true, "", left, "--", handle_field, false},
    {"FirstStepEntryStoredAsTyped", handle_field, true, "", typed("abc\r"), "abc", real_name_field, false},
    {"LaterEnterLeavesEmptyHandleEmpty", handle_field, false, "", typed("\r"), "", real_name_field, false},
    {"LaterEnterKeepsDashes", handle_field, false, "--", typed("\r"), "--", real_name_field, false},
    {"LaterEnterKeepsValue", nets_field, false, "abcdef", typed("\r"), "abcdef", affiliations_field, false},
    {"LaterUpKeepsValue", nets_field, false, "abcdef", up, "abcdef", baud_field, false},
    {"LaterDownKeepsValue", nets_field, false, "abcdef", down, "abcdef", affiliations_field, false},
    {"LaterF10KeepsValueAndEnds", nets_field, false, "abcdef", f10, "abcdef", nets_field, true},
    {"ShorterEntryReplacesValue", nets_field, false, "abcdef", typed("xy\r"), "xy", affiliations_field, false},
    {"EntryInLastFieldWrapsToFirst", address3_field, false, "", typed("x\r"), "x", handle_field, false},
    {"EntryStartingWithHMovesOnce", board_name_field, false, "", typed("Hello\r"), "Hello", board_number_field, false},
    {"EntryStartingWithPMovesOnce", board_name_field, false, "", typed("P1\r"), "P1", board_number_field, false},
    {"EntryOfPlainDDoesNotEnd", board_name_field, false, "", typed("D\r"), "D", board_number_field, false},
    {"ExtendedKeysIgnoredOnceTyping", voice_field, false, "", typed("a") + f10 + up + down + typed("b\r"), "ab", data_field, false},
    {"LineEditorCannotEraseFirstChar", voice_field, false, "", typed("a\b\bb\r"), "ab", data_field, false},
    {"LineEscapeErasesOnlyTheLine", voice_field, false, "", typed("abc\x1b" "d\r"), "ad", data_field, false},
    {"FirstKeyEscIsStored", voice_field, false, "", typed("\x1b" "z\r"), "\x1b" "z", data_field, false},
    {"FirstKeyTabIsStored", voice_field, false, "", typed("\tz\r"), "\tz", data_field, false},
    {"FirstKeyBackspaceIsStored", voice_field, false, "", typed("\bz\r"), "\bz", data_field, false},
    {"FirstKeyBellIsStored", voice_field, false, "", typed("\az\r"), "\az", data_field, false},
    {"FirstKeyAloneIsAnEntry", voice_field, false, "old", typed("q\r"), "q", data_field, false},
    {"HighBytesPassUnchanged", voice_field, false, "", typed("\x81\xE1\xFF\r"), "\x81\xE1\xFF", data_field, false},
};
// clang-format on

class StoreRule : public FormTest, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(StoreRule, VisitLeavesValueAndMove) {
    const StoreCase& c = GetParam();
    form_state.current_field = c.field;
    form_state.first_step = c.first_step;
    field_table[c.field] = ByteString(c.old_value);
    script(c.keys);
    form_step();

    EXPECT_EQ(scripted_keys_left(), 0);
    EXPECT_EQ(value_of(c.field), c.stored);
    EXPECT_EQ(form_state.current_field, c.next);
    EXPECT_EQ(form_state.done, c.done);
    EXPECT_FALSE(form_state.advance_pending);
    EXPECT_FALSE(form_state.first_step);
    for (FieldId other = 0; other < field_count; ++other)
        if (other != c.field) {
            EXPECT_TRUE(value_of(other).empty()) << other;
        }
}

INSTANTIATE_TEST_SUITE_P(Visits, StoreRule, ::testing::ValuesIn(store_cases), case_name<StoreCase>);

TEST_F(FormTest, TypedCharactersReplaceFillerInInputAttribute) {
    visit_later(board_number_field);
    script(typed("abc\r"));
    form_step();
    const FieldSpec& field_spec = field_specs[board_number_field];
    EXPECT_EQ(row_chars(field_spec.input_column, field_spec.row, 3), "abc");
    EXPECT_EQ(changed_cells(before), (std::vector<CellPosition>{{16, 14}, {17, 14}, {18, 14}}));
    for (int x = 16; x <= 18; ++x) EXPECT_EQ(cell_attribute(screen, x, 14), input_attribute);
    EXPECT_EQ(cell_attribute(screen, field_spec.open_column, field_spec.row), bracket_attribute);
    EXPECT_EQ(cell_attribute(screen, field_spec.close_column, field_spec.row), bracket_attribute);
}

// Nothing is cleared: a shorter entry overwrites the start of the old text
// and leaves its tail on the screen, while the table holds the new entry.
TEST_F(FormTest, RevisitWithShorterEntryLeavesOldTailVisible) {
    visit_later(handle_field);
    script(typed("abcdef\r") + up + typed("xy\r"));
    run_steps();
    EXPECT_EQ(value_of(handle_field), "xy");
    EXPECT_EQ(form_state.current_field, real_name_field);
    EXPECT_EQ(row_chars(14, 6, 6), "xycdef");
    EXPECT_EQ(cell_char(screen, 20, 6), filler_char);
}

// An empty entry draws nothing, and the "--" of the first step is not shown.
TEST_F(FormTest, PassingAFieldDrawsNothing) {
    script(typed("\r"));
    form_step();
    EXPECT_EQ(value_of(handle_field), "--");
    EXPECT_TRUE(changed_cells(before).empty());

    field_table[real_name_field] = ByteString("kept");
    script(typed("\r"));
    form_step();
    EXPECT_TRUE(changed_cells(before).empty());
}

// The echo is not held inside the brackets: it runs over "]" and on past
// column 80 into the next row; only the two brackets are redrawn.
TEST_F(FormTest, LongEntryRunsPastBracketAndWraps) {
    visit_later(baud_field);  // row 14, input column 65, "]" at 74
    script(typed("ABCDEFGHIJKLMNOPQRST\r"));
    form_step();
    EXPECT_EQ(value_of(baud_field), "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(row_chars(65, 14, 9), "ABCDEFGHI");
    EXPECT_EQ(cell_char(screen, 74, 14), ']');
    EXPECT_EQ(cell_attribute(screen, 74, 14), bracket_attribute);
    EXPECT_EQ(row_chars(75, 14, 6), "KLMNOP");
    EXPECT_EQ(row_chars(1, 15, 4), "QRST");
    std::vector<CellPosition> expected;
    for (int x = 65; x <= 80; ++x)
        if (x != 74) expected.push_back({x, 14});
    for (int x = 1; x <= 4; ++x) expected.push_back({x, 15});
    EXPECT_EQ(changed_cells(before), expected);
}

// A control key that starts an entry keeps its console meaning on the
// screen; the rest of the line is echoed from where it leaves the cursor.
struct FirstKeyCase {
    const char* name;
    unsigned char code;
    int z_dx, z_dy;  // where "z" of the rest "yz" lands, from the input cell
    unsigned beeps;
};

void PrintTo(const FirstKeyCase& c, std::ostream* out) { *out << c.name; }

const FirstKeyCase first_key_cases[] = {
    {"Backspace", 8, 0, 0, 0},  // "y" lands on "[", which the restore redraws
    {"Bell", 7, 1, 0, 1},      {"LineFeed", 10, 1, 1, 0}, {"Esc", 27, 2, 0, 0}, {"Tab", 9, 2, 0, 0},
};

class FirstKey : public FormTest, public ::testing::WithParamInterface<FirstKeyCase> {};

TEST_P(FirstKey, EchoFollowsTheConsole) {
    const FirstKeyCase& c = GetParam();
    script(typed(std::string(1, static_cast<char>(c.code)) + "yz\r"));
    form_step();
    EXPECT_EQ(value_of(handle_field), std::string(1, static_cast<char>(c.code)) + "yz");
    EXPECT_EQ(cell_char(screen, 14 + c.z_dx, 6 + c.z_dy), 'z');
    EXPECT_EQ(cell_attribute(screen, 14 + c.z_dx, 6 + c.z_dy), input_attribute);
    EXPECT_EQ(screen.beeps, c.beeps);
    EXPECT_EQ(cell_char(screen, 13, 6), '[');
    EXPECT_EQ(cell_attribute(screen, 13, 6), bracket_attribute);
    if (c.code == 27 || c.code == 9) {
        EXPECT_EQ(cell_char(screen, 14, 6), c.code);  // drawn as its glyph
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, FirstKey, ::testing::ValuesIn(first_key_cases), case_name<FirstKeyCase>);

// The first key and the line's 126 characters make the longest entry; the
// line editor refuses more until Enter.
TEST_F(FormTest, EntryHoldsAtMost127Characters) {
    visit_later(data_field);  // row 9, input column 21
    script(typed("a" + std::string(126, 'b') + "ccc\r"));
    form_step();
    EXPECT_EQ(value_of(data_field), "a" + std::string(126, 'b'));
    EXPECT_EQ(form_state.current_field, board_name_field);
    EXPECT_EQ(cell_char(screen, 67, 10), 'b');  // the 127th character
    EXPECT_EQ(cell_char(screen, 68, 10), before.bytes[cell_offset(68, 10)]);
}

// An entry that reaches the bottom row: the line end of Enter scrolls the
// whole screen up one row, the value is kept whole, and only the field's two
// bracket cells of the table are redrawn; nothing follows the scroll.
TEST_F(FormTest, EntryReachingTheBottomRowScrollsTheScreenOnce) {
    visit_later(address3_field);  // row 22, input column 46
    script(typed("\n" + std::string(126, 'b') + "\r"));
    form_step();
    EXPECT_EQ(value_of(address3_field), "\n" + std::string(126, 'b'));
    EXPECT_EQ(form_state.current_field, handle_field);

    // What the screen held before the line end: the highlighted brackets,
    // then the echo from column 46 of row 23 (the line feed moved it down).
    ScreenImage expected = before;
    auto put = [&](int x, int y, unsigned char c, unsigned char a) {
        expected.bytes[cell_offset(x, y)] = c;
        expected.bytes[cell_offset(x, y) + 1] = a;
    };
    put(45, 22, '[', highlight_attribute);
    put(74, 22, ']', highlight_attribute);
    for (int i = 0; i < 126; ++i) {
        const int cell = (23 - 1) * screen_columns + (46 - 1) + i;
        put(cell % screen_columns + 1, cell / screen_columns + 1, 'b', input_attribute);
    }
    // The scroll, then the bracket restore at the table's cells.
    std::memmove(expected.bytes, expected.bytes + screen_row_bytes, screen_row_bytes * (screen_rows - 1));
    for (int x = 1; x <= screen_columns; ++x) put(x, 25, ' ', input_attribute);
    put(45, 22, '[', bracket_attribute);
    put(74, 22, ']', bracket_attribute);

    EXPECT_EQ(changed_cells(expected), std::vector<CellPosition>{});
    EXPECT_EQ(screen.cursor_x, 75);
    EXPECT_EQ(screen.cursor_y, 22);
}

}  // namespace
