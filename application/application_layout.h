#pragma once
// The application file's layout as data: its 24 lines, what each holds, and
// the fixed texts around the values. The writer (application_file.cpp)
// writes by it and the group's reader (inbox/) reads by it, so the format is
// written down here alone; the labels come from the field table.
#include "byte_string.h"
#include "fields.h"
#include "line_editor.h"

enum class LineKind {
    Empty,         // nothing
    Separator,     // separator_end, separator_rules double rules, separator_end
    Title,         // title_spaces(handle) spaces, title_text, the handle
    Labelled,      // line_indent spaces, the field's label, label_end, its value
    LabelledPair,  // as Labelled, then gap spaces, the second label, label_end, its value
    Continued,     // value_column(under) spaces, the value: a line under the field above
    Roles,         // roles_label, role_list of the role checkboxes
};

struct LineSpec {
    LineKind kind;
    FieldId field = 0;   // Labelled, LabelledPair, Continued: the value's field
    int gap = 0;         // LabelledPair: spaces after the first value
    FieldId second = 0;  // LabelledPair: the second value's field
    FieldId under = 0;   // Continued: the field whose value column this line keeps
};

constexpr int application_line_count = 24;  // CR LF between them, none after the last

// clang-format off
constexpr LineSpec application_lines[application_line_count] = {
    {LineKind::Separator},
    {LineKind::Title},
    {LineKind::Separator},
    {LineKind::Empty},
    {LineKind::Labelled, handle_field},
    {LineKind::Labelled, real_name_field},
    {LineKind::LabelledPair, voice_field, 12, data_field},
    {LineKind::Empty},
    {LineKind::Separator},
    {LineKind::Empty},
    {LineKind::Labelled, address1_field},
    {LineKind::Continued, address2_field, 0, 0, address1_field},
    {LineKind::Continued, address3_field, 0, 0, address1_field},
    {LineKind::Empty},
    {LineKind::Separator},
    {LineKind::Empty},
    {LineKind::LabelledPair, board_name_field, 3, board_number_field},
    {LineKind::LabelledPair, storage_field, 5, baud_field},
    {LineKind::Labelled, nets_field},
    {LineKind::Labelled, affiliations_field},
    {LineKind::Empty},
    {LineKind::Roles},
    {LineKind::Empty},
    {LineKind::Separator},  // the last line, with no line end
};
// clang-format on

// The separator line: a single rule at each end around a run of double
// rules, 79 columns in all.
constexpr unsigned char separator_end = 0xC4;   // single horizontal rule
constexpr unsigned char separator_rule = 0xCD;  // double horizontal rule
constexpr int separator_rules = 77;

constexpr int title_width = 80;
constexpr char title_text[] = "KYX Application for ";
constexpr int line_indent = 2;
constexpr char label_end[] = " : ";
constexpr char roles_label[] = "     aPPLYiNG FoR : ";

// The role checkboxes in the order the roles line names them.
constexpr int role_count = 4;
constexpr FieldId role_fields[role_count] = {dist_site_field, courier_field, artist_field, coder_field};

// The longest value the form stores: the entry's first key and a line of the
// line editor after it. The first key may be any plain key but Enter (a
// control byte included); the line's characters are 32-255.
constexpr int longest_value = 1 + LineBuffer::capacity;

// Spaces before the title that centre it on an 80-column line, to within one
// column; none when the handle is too long for that.
int title_spaces(int handle_length);

// Where a line's value starts after the field's label at the line's start;
// the lines of a field without a label of their own line up there.
int value_column(FieldId id);

// " ", then each chosen role's file label with its trailing space; every role
// after the first is preceded by a comma, whether or not one stands before it.
ByteString role_list(const bool chosen[role_count]);
