// The application file: its lines written from the field table through the
// file layer, under the name made from the handle (application_name.cpp), by the layout of
// application_layout.h (title, the fields with their labels, the chosen
// checkboxes). Its own library, as the one output the program makes besides
// the screen.
#include "application_file.h"

#include "application_layout.h"
#include "form.h"
#include "text_file.h"

namespace {

void write_separator(TextFile& file) {
    file_write_char(file, separator_end);
    for (int i = 0; i < separator_rules; ++i) file_write_char(file, separator_rule);
    file_write_char(file, separator_end);
}

void write_spaces(TextFile& file, int count) {
    for (int i = 0; i < count; ++i) file_write_char(file, ' ');
}

// A label as the file shows it: indent spaces, the field's file label, " : ".
void write_label(TextFile& file, int indent, FieldId id) {
    write_spaces(file, indent);
    file_write_text(file, field_specs[id].file_label);
    file_write_text(file, label_end);
}

ByteString chosen_roles() {
    bool chosen[role_count];
    for (int i = 0; i < role_count; ++i) chosen[i] = field_table[role_fields[i]] == "X";
    return role_list(chosen);
}

// One line of the layout, without its line end.
void write_line(TextFile& file, const LineSpec& line) {
    const ByteString& handle = field_table[handle_field];
    switch (line.kind) {
        case LineKind::Empty: break;
        case LineKind::Separator: write_separator(file); break;
        case LineKind::Title:
            write_spaces(file, title_spaces(handle.size()));
            file_write_text(file, title_text);
            file_write_text(file, handle);
            break;
        case LineKind::Labelled:
            write_label(file, line_indent, line.field);
            file_write_text(file, field_table[line.field]);
            break;
        case LineKind::LabelledPair:
            write_label(file, line_indent, line.field);
            file_write_text(file, field_table[line.field]);
            write_label(file, line.gap, line.second);
            file_write_text(file, field_table[line.second]);
            break;
        case LineKind::Continued:
            write_spaces(file, value_column(line.under));
            file_write_text(file, field_table[line.field]);
            break;
        case LineKind::Roles:
            file_write_text(file, roles_label);
            file_write_text(file, chosen_roles());
            break;
    }
}

}  // namespace

void write_application() {
    const FileSystemName name = file_system_name(application_file_name(field_table[handle_field]));

    TextFile file;
    file_create(file, name.text);
    for (int i = 0; i < application_line_count; ++i) {
        if (i > 0) file_end_line(file);  // the last line has no line end
        write_line(file, application_lines[i]);
    }
    file_close(file);
}
