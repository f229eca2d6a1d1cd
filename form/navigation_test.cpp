// The form's moves through the scripted console: the field table's geometry,
// a table of keys and where each leads, and walks down and up round the whole
// form with only the current field highlighted.
#include <cstdint>
#include <ostream>
#include <vector>
#include "form_fixture.h"

namespace {

TEST(FieldSpecTable, GeometryHoldsTogether) {
    for (FieldId id = 0; id < field_count; ++id) {
        const FieldSpec& field_spec = field_specs[id];
        SCOPED_TRACE(id);
        EXPECT_EQ(field_spec.id, id);
        EXPECT_EQ(field_spec.kind, id >= dist_site_field && id <= coder_field ? FieldKind::Checkbox : FieldKind::Text);
        EXPECT_EQ(field_spec.input_column, field_spec.open_column + 1);
        EXPECT_GT(field_spec.close_column, field_spec.open_column + 1);
        EXPECT_GE(field_spec.open_column, 1);
        EXPECT_LE(field_spec.close_column, 79);
        if (field_spec.kind == FieldKind::Checkbox) {
            EXPECT_EQ(field_spec.open_column, 20);
            EXPECT_EQ(field_spec.close_column, 22);
        }
        // Fields sharing a row never share a cell.
        for (FieldId other = 0; other < id; ++other) {
            const FieldSpec& other_spec = field_specs[other];
            if (other_spec.row != field_spec.row) continue;
            EXPECT_TRUE(other_spec.close_column < field_spec.open_column ||
                        field_spec.close_column < other_spec.open_column)
                << "fields " << other << " and " << id;
        }
    }
}

// One later visit of a field: the keys it reads and where the form goes.
struct NavigationCase {
    // One form_step must use up all of keys; to equals from where the visit should stay put.
    const char* name;
    FieldId from;
    Keys keys;
    FieldId to;
    bool done;
};

void PrintTo(const NavigationCase& c, std::ostream* out) { *out << c.name; }

const Keys enter = typed("\r");
Keys extended(std::uint8_t scan) { return {extended_key(scan)}; }
Keys extended(ScanCode scan) { return {extended_key(scan)}; }

const NavigationCase navigation_cases[] = {
    {"EnterGoesToNext", handle_field, enter, real_name_field, false},
    {"EnterWrapsFrom16", address3_field, enter, handle_field, false},
    {"DownGoesToNext", data_field, down, board_name_field, false},
    {"DownWrapsFrom16", address3_field, down, handle_field, false},
    {"DownFrom9ToFirstCheckbox", affiliations_field, down, dist_site_field, false},
    {"DownFrom13ToAddress", coder_field, down, address1_field, false},
    {"UpFrom14ToLastCheckbox", address1_field, up, coder_field, false},
    {"UpFrom10To9", dist_site_field, up, affiliations_field, false},
    {"UpWrapsFrom0", handle_field, up, address3_field, false},
    {"F10SetsDoneInPlace", baud_field, f10, baud_field, true},
    {"TypedEntryAdvances", board_number_field, typed("a\r"), storage_field, false},
    {"TypedEntryWrapsFrom16", address3_field, typed("z\r"), handle_field, false},
    {"TypedEntryStartingWithHMovesOnce", board_name_field, typed("H\r"), board_number_field, false},
    // On a checkbox a plain key only toggles: these share their codes with
    // Up, Down and F10 and must not act as them.
    {"PlainHIsNotUp", courier_field, typed("H"), courier_field, false},
    {"PlainPIsNotDown", courier_field, typed("P"), courier_field, false},
    {"PlainDIsNotF10", courier_field, typed("D"), courier_field, false},
    {"ExtendedCode13IsNotEnter", board_name_field, extended(13), board_name_field, false},
    {"LeftDoesNothing", board_name_field, left, board_name_field, false},
    {"RightDoesNothing", board_name_field, extended(ScanCode::Right), board_name_field, false},
    {"HomeDoesNothing", board_name_field, extended(ScanCode::Home), board_name_field, false},
    {"F1DoesNothing", board_name_field, extended(ScanCode::F1), board_name_field, false},
    {"SpaceDoesNothing", courier_field, typed(" "), courier_field, false},
};

class Navigation : public FormTest, public ::testing::WithParamInterface<NavigationCase> {};

TEST_P(Navigation, MovesAsTheKeySays) {
    const NavigationCase& c = GetParam();
    visit_later(c.from);
    script(c.keys);
    form_step();
    // A leftover key would mean the visit ended early and the next one would read it.
    EXPECT_EQ(scripted_keys_left(), 0);
    EXPECT_EQ(form_state.current_field, c.to);
    EXPECT_EQ(form_state.done, c.done);
    // A flag left set would add a second move to the next visit.
    EXPECT_FALSE(form_state.advance_pending);
}

// GoogleTest needs these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, Navigation, ::testing::ValuesIn(navigation_cases), case_name<NavigationCase>);

// Down walks round all seventeen fields and back to the first. While a field
// waits for its key exactly its two bracket cells blink, and once it is left
// the screen is as it was: no other cell is ever touched.
TEST_F(FormTest, DownWalksEveryFieldHighlightingOnlyItsBrackets) {
    visit_later(handle_field);
    for (int step = 0; step <= field_count; ++step) {
        const FieldId id = form_state.current_field;
        const FieldSpec& field_spec = field_specs[id];
        SCOPED_TRACE(id);
        EXPECT_EQ(id, step % field_count);

        EXPECT_THROW(form_step(), ScriptExhausted);  // now waiting for the key
        const std::vector<CellPosition> brackets = {{field_spec.open_column, field_spec.row},
                                                    {field_spec.close_column, field_spec.row}};
        EXPECT_EQ(cells_in_attribute(highlight_attribute), brackets);
        EXPECT_EQ(changed_cells(before), brackets);
        EXPECT_EQ(cell_char(screen, field_spec.open_column, field_spec.row), '[');
        EXPECT_EQ(cell_char(screen, field_spec.close_column, field_spec.row), ']');
        EXPECT_EQ(screen.cursor_x, field_spec.input_column);
        EXPECT_EQ(screen.cursor_y, field_spec.row);
        EXPECT_EQ(screen.attribute, input_attribute);

        script_keys({extended_key(ScanCode::Down)});
        form_step();
        EXPECT_TRUE(changed_cells(before).empty());
        EXPECT_EQ(screen.attribute, bracket_attribute);
        EXPECT_TRUE(value_of(id).empty());
    }
    EXPECT_FALSE(form_state.done);
}

// Up walks the other way round, through the same wrap.
TEST_F(FormTest, UpWalksBackwardsRoundTheForm) {
    visit_later(voice_field);
    const FieldId expected[] = {voice_field,    real_name_field, handle_field,      address3_field,
                                address2_field, address1_field,  coder_field,       artist_field,
                                courier_field,  dist_site_field, affiliations_field};
    for (FieldId id : expected) {
        EXPECT_EQ(form_state.current_field, id);
        script_keys({extended_key(ScanCode::Up)});
        form_step();
    }
    EXPECT_TRUE(changed_cells(before).empty());
}

}  // namespace
