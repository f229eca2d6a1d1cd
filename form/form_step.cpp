// One visit of the current field: its brackets highlighted, the entry or
// mark read and stored, the brackets steady again, and the move. The form's
// loop body, apart from what a text field and a checkbox each do.
#include "form.h"

#include "console.h"

namespace {

// Draws the field's two bracket cells, and nothing else, in the attribute.
void draw_brackets(const FieldSpec& field_spec, unsigned char attribute) {
    move_cursor(field_spec.open_column, field_spec.row);
    set_attribute(attribute);
    write_char('[');
    move_cursor(field_spec.close_column, field_spec.row);
    write_char(']');
}

}  // namespace

// One visit of the current field: its brackets blink while it waits for its
// key, what is typed or marked appears in the input attribute, and the
// brackets are steady again before the next field is highlighted.
void form_step() {
    const FieldId id = form_state.current_field;
    const FieldSpec& field_spec = field_specs[id];

    draw_brackets(field_spec, highlight_attribute);
    set_attribute(input_attribute);
    move_cursor(field_spec.input_column, field_spec.row);

    if (field_spec.kind == FieldKind::Text) {
        store_entry(id, enter_text_field());
        draw_brackets(field_spec, bracket_attribute);
        navigate();
    } else {
        // Reading the key left the cursor on the input cell; an empty value
        // draws nothing, so a never-marked checkbox keeps its filler.
        toggle_checkbox(id);
        write_text(field_table[id]);
        draw_brackets(field_spec, bracket_attribute);
    }
    form_state.first_step = false;
}
