#pragma once
// The form: seventeen fields, visited one at a time.
#include "byte_string.h"
#include "console_types.h"
#include "fields.h"

// The values collected: code page 437 strings of 0-255 bytes.
struct FieldTable {
    ByteString values[field_count];
    ByteString& operator[](FieldId id) { return values[id]; }
    const ByteString& operator[](FieldId id) const { return values[id]; }
};

struct FormState {
    FieldId current_field = 0;
    bool done = false;
    bool advance_pending = false;
    bool first_step = true;
    KeyEvent last_key{};
};

extern FieldTable field_table;
extern FormState form_state;

// Empties the table and sets the form state to its start values.
void reset_form();

// The navigation order, wrapping at both ends.
FieldId next_field(FieldId id);
FieldId previous_field(FieldId id);

// Visits the current field once: highlight, read, store, restore, move.
void form_step();
// Applies last_key and advance_pending to current_field and done.
void navigate();
// Reads one entry into the text field under the cursor (empty when the
// field was passed with Enter or an extended key).
ByteString enter_text_field();
// The store rule: applies an entry to the field's value.
void store_entry(FieldId id, const ByteString& entry);
// Reads one key on the checkbox: a plain key toggles, an extended one moves
// on through navigate. The name is the form's established one, kept although
// the operation navigates too.
void toggle_checkbox(FieldId id);
