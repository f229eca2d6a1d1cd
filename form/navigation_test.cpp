#include "form_fixture.h"
#include <ostream>
#include <vector>

namespace {

TEST(FieldSpecTable, GeometryHoldsTogether) {
    for (FieldId id = 0; id < field_count; ++id) {
        const FieldSpec& layout = field_specs[id];
        SCOPED_TRACE(id);
        EXPECT_EQ(layout.id, id);
        EXPECT_EQ(layout.kind, id >= 10 && id <= 13 ? FieldKind::Checkbox : FieldKind::Text);
        EXPECT_EQ(layout.input_column, layout.open_column + 1);
        EXPECT_GT(layout.close_column, layout.open_column + 1);
        EXPECT_GE(layout.open_column, 1);
        EXPECT_LE(layout.close_column, 79);
        if (layout.kind == FieldKind::Checkbox) {
            EXPECT_EQ(layout.open_column, 20);
            EXPECT_EQ(layout.close_column, 22);
        }
        // Fields sharing a row never share a cell.
        for (FieldId other = 0; other < id; ++other) {
            const FieldSpec& o = field_specs[other];
            if (o.row != layout.row) continue;
            EXPECT_TRUE(o.close_column < layout.open_column || layout.close_column < o.open_column)
                << "fields " << other << " and " << id;
        }
    }
}

struct NavigationCase {
    const char* name;
    FieldId from;
    KeyEvent key;
    bool advance_pending;
    FieldId to;
    bool done;
};

void PrintTo(const NavigationCase& c, std::ostream* out) { *out << c.name; }

constexpr KeyEvent enter = plain_key(13);

const NavigationCase navigation_cases[] = {
    {"EnterGoesToNext", 0, enter, false, 1, false},
    {"EnterWrapsFrom16", 16, enter, false, 0, false},
    {"DownGoesToNext", 3, extended_key(scan_down), false, 4, false},
    {"DownWrapsFrom16", 16, extended_key(scan_down), false, 0, false},
    {"DownFrom9ToFirstCheckbox", 9, extended_key(scan_down), false, 10, false},
    {"DownFrom13ToAddress", 13, extended_key(scan_down), false, 14, false},
    {"UpFrom14ToLastCheckbox", 14, extended_key(scan_up), false, 13, false},
    {"UpFrom10To9", 10, extended_key(scan_up), false, 9, false},
    {"UpWrapsFrom0", 0, extended_key(scan_up), false, 16, false},
    {"F10SetsDoneInPlace", 7, extended_key(scan_f10), false, 7, true},
    {"TypedEntryAdvances", 5, plain_key('a'), true, 6, false},
    {"TypedEntryWrapsFrom16", 16, plain_key('z'), true, 0, false},
    {"TypedEntryStartingWithHMovesOnce", 4, plain_key('H'), true, 5, false},
    {"PlainHIsNotUp", 4, plain_key('H'), false, 4, false},
    {"PlainPIsNotDown", 4, plain_key('P'), false, 4, false},
    {"PlainDIsNotF10", 4, plain_key('D'), false, 4, false},
    {"ExtendedCode13IsNotEnter", 4, extended_key(13), false, 4, false},
    {"LeftDoesNothing", 4, extended_key(scan_left), false, 4, false},
    {"RightDoesNothing", 4, extended_key(scan_right), false, 4, false},
    {"HomeDoesNothing", 4, extended_key(scan_home), false, 4, false},
    {"F1DoesNothing", 4, extended_key(scan_f1), false, 4, false},
    {"SpaceDoesNothing", 11, plain_key(' '), false, 11, false},
};

class Navigation : public ::testing::TestWithParam<NavigationCase> {};

TEST_P(Navigation, MovesAsTheKeySays) {
    const NavigationCase& c = GetParam();
    reset_form();
    form_state.current_field = c.from;
    form_state.last_key = c.key;
    form_state.advance_pending = c.advance_pending;
    navigate();
    EXPECT_EQ(form_state.current_field, c.to);
    EXPECT_EQ(form_state.done, c.done);
    EXPECT_FALSE(form_state.advance_pending);
}

INSTANTIATE_TEST_SUITE_P(Keys, Navigation, ::testing::ValuesIn(navigation_cases), case_name<NavigationCase>);

// Down walks round all seventeen fields and back to the first. While a field
// waits for its key exactly its two bracket cells blink, and once it is left
// the screen is as it was: no other cell is ever touched.
TEST_F(FormTest, DownWalksEveryFieldHighlightingOnlyItsBrackets) {
    visit_later(0);
    for (int step = 0; step <= field_count; ++step) {
        const FieldId id = form_state.current_field;
        const FieldSpec& layout = field_specs[id];
        SCOPED_TRACE(id);
        EXPECT_EQ(id, step % field_count);

        EXPECT_THROW(form_step(), ScriptExhausted);  // now waiting for the key
        const std::vector<CellPosition> brackets = {{layout.open_column, layout.row}, {layout.close_column, layout.row}};
        EXPECT_EQ(cells_in_attribute(highlight_attribute), brackets);
        EXPECT_EQ(changed_cells(before), brackets);
        EXPECT_EQ(cell_char(screen, layout.open_column, layout.row), '[');
        EXPECT_EQ(cell_char(screen, layout.close_column, layout.row), ']');
        EXPECT_EQ(screen.cursor_x, layout.input_column);
        EXPECT_EQ(screen.cursor_y, layout.row);
        EXPECT_EQ(screen.attribute, input_attribute);

        script_keys({extended_key(scan_down)});
        form_step();
        EXPECT_TRUE(changed_cells(before).empty());
        EXPECT_EQ(screen.attribute, bracket_attribute);
        EXPECT_TRUE(value_of(id).empty());
    }
    EXPECT_FALSE(form_state.done);
}

// Up walks the other way round, through the same wrap.
TEST_F(FormTest, UpWalksBackwardsRoundTheForm) {
    visit_later(2);
    const FieldId expected[] = {2, 1, 0, 16, 15, 14, 13, 12, 11, 10, 9};
    for (FieldId id : expected) {
        EXPECT_EQ(form_state.current_field, id);
        script_keys({extended_key(scan_up)});
        form_step();
    }
    EXPECT_TRUE(changed_cells(before).empty());
}

}  // namespace
