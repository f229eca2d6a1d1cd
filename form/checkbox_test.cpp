// Checkboxes through the scripted console: plain keys flip the mark in place
// and never navigate, extended keys leave it and move, and a typical run
// fills the handle and a role.
#include <ostream>
#include <vector>
#include "form_fixture.h"

namespace {

// Plain keys cycle the mark "" -> "X" -> " " -> "X" and keep the checkbox
// current; only its one input cell changes.
TEST_F(FormTest, PlainKeysCycleTheMarkInPlace) {
    visit_later(artist_field);  // "Artist", row 22
    const char* marks[] = {"X", " ", "X", " "};
    const unsigned char keys[] = {' ', '\r', 'x', 27};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        script_keys({plain_key(keys[i])});
        form_step();
        EXPECT_EQ(value_of(artist_field), marks[i]);
        EXPECT_EQ(form_state.current_field, artist_field);
        EXPECT_EQ(cell_char(screen, 21, 22), static_cast<unsigned char>(marks[i][0]));
        EXPECT_EQ(cell_attribute(screen, 21, 22), input_attribute);
        EXPECT_EQ(changed_cells(before), (std::vector<CellPosition>{{21, 22}}));
        EXPECT_TRUE(cells_in_attribute(highlight_attribute).empty());
    }
}

// Letters whose codes equal the scan codes of Up, Down and F10 are plain
// keys on a checkbox too: they toggle and do not move.
TEST_F(FormTest, PlainLettersToggleAndNeverNavigate) {
    visit_later(dist_site_field);
    script(typed("HPD"));
    run_steps();
    EXPECT_EQ(value_of(dist_site_field), "X");
    EXPECT_EQ(form_state.current_field, dist_site_field);
    EXPECT_FALSE(form_state.done);
}

// An extended key never touches the value; Up, Down and F10 move or end,
// every other one leaves the checkbox current. The mark is drawn again
// unchanged, and a never-marked checkbox keeps its filler.
struct ExtendedCase {
    const char* name;
    KeyEvent key;
    FieldId from, to;
    bool done;
};

void PrintTo(const ExtendedCase& c, std::ostream* out) { *out << c.name; }

const ExtendedCase extended_cases[] = {
    {"UpFrom10To9", extended_key(ScanCode::Up), dist_site_field, affiliations_field, false},
    {"UpFrom12To11", extended_key(ScanCode::Up), artist_field, courier_field, false},
    {"DownFrom12To13", extended_key(ScanCode::Down), artist_field, coder_field, false},
    {"DownFrom13ToAddress", extended_key(ScanCode::Down), coder_field, address1_field, false},
    {"F10Ends", extended_key(ScanCode::F10), courier_field, courier_field, true},
    {"LeftStays", extended_key(ScanCode::Left), artist_field, artist_field, false},
    {"RightStays", extended_key(ScanCode::Right), artist_field, artist_field, false},
    {"HomeStays", extended_key(ScanCode::Home), artist_field, artist_field, false},
    {"F1Stays", extended_key(ScanCode::F1), artist_field, artist_field, false},
    {"ExtendedCode13IsNotEnter", extended_key(13), artist_field, artist_field, false},
};

class CheckboxExtendedKey : public FormTest, public ::testing::WithParamInterface<ExtendedCase> {};

TEST_P(CheckboxExtendedKey, LeavesTheMarkAlone) {
    const ExtendedCase& c = GetParam();
    const int row = field_specs[c.from].row;
    for (const char* mark : {"", "X", " "}) {
        SCOPED_TRACE(mark[0] ? mark : "(empty)");
        SetUp();
        visit_later(c.from);
        field_table[c.from] = ByteString(mark);
        script_keys({c.key});
        form_step();
        EXPECT_EQ(value_of(c.from), mark);
        EXPECT_EQ(form_state.current_field, c.to);
        EXPECT_EQ(form_state.done, c.done);
        if (mark[0] == '\0') {
            EXPECT_TRUE(changed_cells(before).empty());
        } else {
            EXPECT_EQ(cell_char(screen, 21, row), static_cast<unsigned char>(mark[0]));
            EXPECT_EQ(changed_cells(before), (std::vector<CellPosition>{{21, row}}));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, CheckboxExtendedKey, ::testing::ValuesIn(extended_cases), case_name<ExtendedCase>);

// The run as an applicant makes it: a handle, Enter, Down and Up, then down
// to "Artist", Space, F10. Only the handle and the artist mark are set.
TEST_F(FormTest, TypicalRunFillsHandleAndArtist) {
    Keys keys = typed("Quasar\r") + down + up;
    for (int i = 0; i < 11; ++i) keys = keys + down;
    script(keys + typed(" ") + f10);
    int steps = 0;
    do {
        form_step();
        ++steps;
    } while (!form_state.done);
    EXPECT_EQ(steps, 1 + 2 + 11 + 2);
    EXPECT_EQ(scripted_keys_left(), 0);
    EXPECT_EQ(form_state.current_field, artist_field);
    for (FieldId id = 0; id < field_count; ++id)
        EXPECT_EQ(value_of(id), id == handle_field ? "Quasar" : id == artist_field ? "X" : "") << id;
    EXPECT_EQ(row_chars(14, 6, 6), "Quasar");
    EXPECT_EQ(cell_char(screen, 21, 22), 'X');
    EXPECT_TRUE(cells_in_attribute(highlight_attribute).empty());
    EXPECT_EQ(changed_cells(before).size(), 7u);
}

}  // namespace
