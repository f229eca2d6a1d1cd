// The application file: its name made from the handle, and its lines written
// from the field table through the file layer, by the layout of
// application_layout.h (title, the fields with their labels, the chosen
// checkboxes). Its own library, as the one output the program makes besides
// the screen.
#include "application_file.h"

#include "application_layout.h"
#include "cp437.h"
#include "form.h"
#include "text_file.h"

namespace {

constexpr int short_name_limit = 8;  // handles from this length on are cut to 8 and get ".APP"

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

ByteString application_file_name(const ByteString& handle) {
    if (handle.empty()) return ByteString("iamlame.app");
    ByteString name;
    for (int i = 0; i < handle.size() && i < short_name_limit; ++i) {
        const unsigned char c = handle[i];
        name.append(c == '/' || c == '\\' || c == ':' ? static_cast<unsigned char>('_') : c);
    }
    name.append(handle.size() < short_name_limit ? ".app" : ".APP");
    return name;
}

FileSystemName file_system_name(const ByteString& file_name) {
    FileSystemName result;
    int length = 0;
    for (int i = 0; i < file_name.size(); ++i) {
        const unsigned char c = file_name[i];
        char utf8[4];
        int n = 1;
        if (c < 0x20 || c == 0x7F || c == '/')
            utf8[0] = '_';
        else if (c < 0x80)
            utf8[0] = static_cast<char>(c);
        else
            n = encode_utf8(cp437_to_unicode(c), utf8);
        if (length + n >= FileSystemName::capacity) break;  // longer than any name of the application
        for (int k = 0; k < n; ++k) result.text[length++] = utf8[k];
    }
    result.text[length] = '\0';
    return result;
}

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
