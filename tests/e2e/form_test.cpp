// The form in a real terminal: the current field's brackets blink and only
// they, typed characters and marks appear where the field table puts them,
// the keys move between fields, and what was entered reaches the file.
#include <string>
#include <string_view>
#include <vector>

#include "fields.h"
#include "pty_session.h"
#include "screens.h"

namespace {

const FieldSpec& handle_spec = field_specs[handle_field];

// The PC colour number of an attribute's foreground, as the harness reports colours.
constexpr int foreground(unsigned char attribute) { return attribute & 0x0F; }

constexpr const char* up = "\x1b[A";
constexpr const char* down = "\x1b[B";
constexpr const char* f10 = "\x1b[21~";

// The form screen as the visits so far must have left it.
struct ExpectedForm {
    ScreenImage image = form_screen;

    void put(int x, int y, unsigned char c, unsigned char attribute) {
        image.bytes[cell_offset(x, y)] = c;
        image.bytes[cell_offset(x, y) + 1] = attribute;
    }
    void brackets(FieldId id, unsigned char attribute) {
        const FieldSpec& field_spec = field_specs[id];
        put(field_spec.open_column, field_spec.row, '[', attribute);
        put(field_spec.close_column, field_spec.row, ']', attribute);
    }
    // Text echoed from the field's input cell on, wrapping as the console does.
    void typed(FieldId id, std::string_view text) {
        int x = field_specs[id].input_column;
        int y = field_specs[id].row;
        for (char c : text) {
            put(x, y, static_cast<unsigned char>(c), input_attribute);
            if (++x > screen_columns) {
                x = 1;
                ++y;
            }
        }
    }
};

// Waits until the terminal shows the expected form with the cursor on the
// current field's input cell; on a timeout says where it differs.
::testing::AssertionResult shows(PtySession& session, const ExpectedForm& form, int cursor_x, int cursor_y) {
    const bool ok = session.wait_until([&] {
        return screen_matches(session, form.image) && session.cursor_x() == cursor_x && session.cursor_y() == cursor_y;
    });
    if (ok) return ::testing::AssertionSuccess();
    const ::testing::AssertionResult cells = screen_matches(session, form.image);
    if (!cells) return cells;
    return ::testing::AssertionFailure() << "cursor at " << session.cursor_x() << "," << session.cursor_y()
                                         << ", expected " << cursor_x << "," << cursor_y;
}

::testing::AssertionResult waits_on(PtySession& session, ExpectedForm& form, FieldId id) {
    form.brackets(id, highlight_attribute);
    const FieldSpec& field_spec = field_specs[id];
    return shows(session, form, field_spec.input_column, field_spec.row);
}

void leave(ExpectedForm& form, FieldId id) { form.brackets(id, bracket_attribute); }

// Watches every field's brackets for a while: the current field's must be
// seen blinking (the terminal's blink attribute, or the blank phase of a blink
// the program draws itself), every other field's must stay steady.
::testing::AssertionResult only_current_brackets_blink(PtySession& session, FieldId current) {
    bool seen_blinking[2] = {false, false};
    std::string fault;
    session.wait_until(
        [&] {
            for (FieldId id = 0; id < field_count && fault.empty(); ++id) {
                const FieldSpec& field_spec = field_specs[id];
                const int columns[2] = {field_spec.open_column, field_spec.close_column};
                for (int i = 0; i < 2; ++i) {
                    const TermCell c = session.cell(columns[i], field_spec.row);
                    const bool blinking = c.blink || c.glyph == U' ';
                    if (id == current) {
                        seen_blinking[i] = seen_blinking[i] || blinking;
                    } else if (blinking || c.glyph != (i == 0 ? U'[' : U']')) {
                        fault = "field " + std::to_string(id) + "'s bracket at column " + std::to_string(columns[i]) +
                                " is not steady";
                    }
                }
            }
            return false;
        },
        1500);
    if (!fault.empty()) return ::testing::AssertionFailure() << fault;
    if (!seen_blinking[0] || !seen_blinking[1])
        return ::testing::AssertionFailure() << "field " << current << "'s brackets never blinked";
    return ::testing::AssertionSuccess();
}

// Gets past the two title screens onto the form's first visit.
void open_form(PtySession& session, ExpectedForm& form) {
    ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, logo_screen); }));
    session.send("k");
    ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, instructions_screen); }));
    session.send("k");
    ASSERT_TRUE(waits_on(session, form, handle_field));
}

// The form screen draws every field where the field table says it is: yellow
// brackets with only dark grey filler between them.
void expect_fields_drawn_where_the_table_says(const PtySession& session) {
    for (const FieldSpec& field_spec : field_specs) {
        SCOPED_TRACE(field_spec.form_label);
        EXPECT_EQ(session.cell(field_spec.open_column, field_spec.row).fg, foreground(bracket_attribute));
        EXPECT_EQ(session.cell(field_spec.close_column, field_spec.row).fg, foreground(bracket_attribute));
        if (field_spec.id != handle_field) {  // the handle's brackets blink, and may be caught blank
            EXPECT_EQ(session.cell(field_spec.open_column, field_spec.row).glyph, U'[');
            EXPECT_EQ(session.cell(field_spec.close_column, field_spec.row).glyph, U']');
        }
        for (int x = field_spec.input_column; x < field_spec.close_column; ++x) {
            EXPECT_EQ(session.cell(x, field_spec.row).glyph, U'\u2261') << "column " << x;
            EXPECT_EQ(session.cell(x, field_spec.row).fg, 8) << "column " << x;
        }
    }
}

std::vector<std::string> file_lines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    for (std::string::size_type end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(bytes.substr(start, end - start));
    lines.push_back(bytes.substr(start));
    return lines;
}

// A handle, Enter, Down and Up, down to "Artist", Space, F10.
TEST(FormInTerminal, TypicalRunReachesTheFile) {
    PtySession session;
    ExpectedForm form;
    ASSERT_NO_FATAL_FAILURE(open_form(session, form));
    expect_fields_drawn_where_the_table_says(session);

    session.send("Quasar");
    form.typed(handle_field, "Quasar");
    ASSERT_TRUE(shows(session, form, handle_spec.input_column + 6, handle_spec.row));

    session.send("\r");
    leave(form, handle_field);
    ASSERT_TRUE(waits_on(session, form, real_name_field));
    session.send(down);
    leave(form, real_name_field);
    ASSERT_TRUE(waits_on(session, form, voice_field));
    session.send(up);
    leave(form, voice_field);
    ASSERT_TRUE(waits_on(session, form, real_name_field));

    for (FieldId id = real_name_field; id < artist_field; ++id) {
        session.send(down);
        leave(form, id);
        ASSERT_TRUE(waits_on(session, form, id + 1));
    }

    session.send(" ");
    form.put(field_specs[artist_field].input_column, field_specs[artist_field].row, 'X', input_attribute);
    ASSERT_TRUE(waits_on(session, form, artist_field)) << "Space must mark the checkbox and keep it current";
    EXPECT_TRUE(only_current_brackets_blink(session, artist_field));

    session.send(f10);
    ASSERT_EQ(session.wait_exit(), 0);
    EXPECT_TRUE(screen_matches(session, closing_screen));

    const std::vector<std::string> lines = file_lines(read_file_bytes(session.directory() + "/Quasar.app"));
    ASSERT_EQ(lines.size(), 24u);
    EXPECT_EQ(lines[1], std::string(27, ' ') + "KYX Application for Quasar");
    EXPECT_EQ(lines[4], "  HaNDLe : Quasar");
    EXPECT_EQ(lines[5], "  ReaL NaMe : ");
    EXPECT_EQ(lines[6], "  VoiCe # :             DaTa # : ");
    EXPECT_EQ(lines[10], "  aDDReSS : ");
    EXPECT_EQ(lines[16], "  BoaRD NaMe :    BoaRD # : ");
    EXPECT_EQ(lines[21], "     aPPLYiNG FoR :  ,Artist ");
}

// Nothing on the form is ever cleared: a long entry runs over "]" and on into
// the next row, and a shorter one typed over it later leaves the old tail on
// the screen while the file gets only the new entry.
TEST(FormInTerminal, EchoRunsPastTheFieldAndRevisitsKeepTheOldTail) {
    PtySession session;
    ExpectedForm form;
    ASSERT_NO_FATAL_FAILURE(open_form(session, form));

    std::string long_handle;
    for (int i = 0; i < 70; ++i) long_handle.push_back(static_cast<char>('a' + i % 26));
    session.send(long_handle);
    session.send("\r");
    form.typed(handle_field, long_handle);  // to the end of the handle's row, then on into the next
    leave(form, handle_field);
    ASSERT_TRUE(waits_on(session, form, real_name_field));
    EXPECT_EQ(session.cell(75, handle_spec.row).glyph, U'a' + (75 - handle_spec.input_column) % 26);
    EXPECT_EQ(session.cell(3, handle_spec.row + 1).glyph, U'a' + (screen_columns - handle_spec.input_column + 3) % 26);

    session.send(up);
    leave(form, real_name_field);
    ASSERT_TRUE(waits_on(session, form, handle_field));
    session.send("XY\r");
    form.typed(handle_field, "XY");
    leave(form, handle_field);
    ASSERT_TRUE(waits_on(session, form, real_name_field));
    std::u32string shown;
    for (int x = handle_spec.input_column; x < handle_spec.input_column + 6; ++x)
        shown.push_back(session.cell(x, handle_spec.row).glyph);
    EXPECT_EQ(shown, U"XYcdef");

    session.send(f10);
    ASSERT_EQ(session.wait_exit(), 0);
    const std::vector<std::string> lines = file_lines(read_file_bytes(session.directory() + "/XY.app"));
    ASSERT_EQ(lines.size(), 24u);
    EXPECT_EQ(lines[4], "  HaNDLe : XY");
}

}  // namespace
