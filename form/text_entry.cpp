// One entry into a text field: a lone Enter or extended key passes it, any
// other key starts an entry read as a line, and the store rule applies the
// entry to the field's value. Apart from the checkbox, as the form's other
// kind of field.
#include "form.h"

#include "console.h"
#include "line_editor.h"

// One entry into the text field under the cursor. A single Enter or extended
// key passes the field with an empty entry; any other plain key starts an
// entry, echoed by the console, and the rest of it is read as a line.
ByteString enter_text_field() {
    const KeyEvent key = read_key();
    form_state.last_key = key;
    if (key.kind != KeyKind::Plain) {
        if (key == extended_key(ScanCode::F10)) form_state.done = true;
        return {};
    }
    if (key.code == key_enter) return {};

    // The first character keeps its console meaning on the screen (a bell,
    // a step left, a line down) but is stored as typed; the line editor
    // cannot erase it.
    write_char(key.code);
    ByteString entry;
    entry.append(key.code);
    entry.append(read_line().view());
    form_state.advance_pending = true;
    return entry;
}

// A typed entry replaces the value; an empty one keeps it, except that the
// handle left empty in the run's first step becomes "--".
void store_entry(FieldId id, const ByteString& entry) {
    if (!entry.empty()) {
        field_table[id] = entry;
    } else if (form_state.first_step) {
        field_table[id] = ByteString("--");
    }
}
