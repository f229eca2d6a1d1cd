#pragma once
// The form's seventeen fields: their ids, where each lies on the form screen,
// how the application file labels it, and the colours the form shows them
// in. A library of its own, for the form and for the tests that read the
// form off a terminal.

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

constexpr unsigned char highlight_attribute = 0x8E;  // current field's brackets
constexpr unsigned char input_attribute = 0x0F;      // what is typed or marked
constexpr unsigned char bracket_attribute = 0x0E;    // idle brackets
