// One visit of a checkbox: a plain key flips the mark and stays, any other
// key moves as navigation says. Apart from the text entry, as the form's other
// kind of field.
#include "form.h"

#include "line_editor.h"

// One key on a checkbox: a plain key flips the mark and stays; an extended
// key leaves the mark alone and moves as navigation says.
void toggle_checkbox(FieldId id) {
    const KeyEvent key = read_key();
    form_state.last_key = key;
    if (key.kind != KeyKind::Plain) {
        navigate();
        return;
    }
    // "" and " " become "X", "X" becomes " ": never back to "".
    ByteString& value = field_table[id];
    value = value == "X" ? ByteString(" ") : ByteString("X");
}
