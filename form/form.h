#pragma once
#include "byte_string.h"
#include "console_types.h"

// The form: seventeen fields, visited one at a time.

using FieldId = int;  // 0-16, also the navigation order
constexpr int field_count = 17;

// The fields by name, in the navigation order.
enum : FieldId {
    handle_field,
    real_name_field,
    voice_field,
    data_field,
    board_name_field,
    board_number_field,
    storage_field,
    baud_field,
    nets_field,
    affiliations_field,
    dist_site_field,  // the four role checkboxes
    courier_field,
    artist_field,
    coder_field,
    address1_field,
    address2_field,
    address3_field,
};
static_assert(address3_field == field_count - 1);

enum class FieldKind { Text, Checkbox };

struct FieldSpec {
    FieldId id;
    FieldKind kind;
    int row;
    int open_column;   // "["
    int close_column;  // "]"
    int input_column;  // the cell right of "["
    const char* form_label;
    const char* file_label;  // nullptr where the file shows no label
};

extern const FieldSpec field_specs[field_count];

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

constexpr unsigned char highlight_attribute = 0x8E;  // current field's brackets
constexpr unsigned char input_attribute = 0x0F;      // what is typed or marked
constexpr unsigned char bracket_attribute = 0x0E;    // idle brackets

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
