// The application file: its name made from the handle, and its lines written
// from the field table through the file layer (title, the fields with their
// labels, the chosen checkboxes). Its own library, as the one output the
// program makes besides the screen.
#include "application_file.h"

#include "cp437.h"
#include "form.h"
#include "text_file.h"

namespace {

constexpr int short_name_limit = 8;  // handles from this length on are cut to 8 and get ".APP"
constexpr int title_width = 80;
constexpr char title_text[] = "KYX Application for ";

bool chosen(FieldId id) { return field_table[id] == "X"; }

// " ", then each chosen role's file label with its trailing space; every role
// after the first is preceded by a comma, whether or not one stands before it.
ByteString role_list() {
    ByteString roles(" ");
    for (FieldId id : {dist_site_field, courier_field, artist_field, coder_field}) {
        if (!chosen(id)) continue;
        if (id != dist_site_field) roles.append(",");
        roles.append(field_specs[id].file_label);
        roles.append(" ");
    }
    return roles;
}

// Spaces before the title that centre it on an 80-column line, to within one
// column; none when the handle is too long for that.
int title_spaces(int handle_length) {
    const int title_length = static_cast<int>(sizeof title_text - 1);
    const int spaces = title_width / 2 - (title_length + handle_length) / 2;
    return spaces < 1 ? 0 : spaces;
}

// A separator line: a single rule at each end around a run of double rules,
// 79 columns in all.
constexpr unsigned char separator_end = 0xC4;   // single horizontal rule
constexpr unsigned char separator_rule = 0xCD;  // double horizontal rule
constexpr int separator_rules = 77;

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
    file_write_text(file, " : ");
}

// Where a line's value starts after a label at the line's start; the lines
// of a field without a label of its own line up there.
constexpr int line_indent = 2;
int value_column(FieldId id) { return line_indent + ByteString(field_specs[id].file_label).size() + 3; }

// One line of a label and the value that follows it, then the line end.
void write_labelled_line(TextFile& file, FieldId id) {
    write_label(file, line_indent, id);
    file_write_text(file, field_table[id]);
    file_end_line(file);
}

// One line of two labelled values, the second label gap spaces after the
// first value, then the line end.
void write_labelled_pair(TextFile& file, FieldId id1, int gap, FieldId id2) {
    write_label(file, line_indent, id1);
    file_write_text(file, field_table[id1]);
    write_label(file, gap, id2);
    file_write_text(file, field_table[id2]);
    file_end_line(file);
}

// A line that continues the field above it: its value under that field's.
void write_continued_line(TextFile& file, FieldId above, FieldId id) {
    write_spaces(file, value_column(above));
    file_write_text(file, field_table[id]);
    file_end_line(file);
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
    const ByteString& handle = field_table[handle_field];
    const ByteString roles = role_list();
    const FileSystemName name = file_system_name(application_file_name(handle));

    TextFile file;
    file_create(file, name.text);

    write_separator(file);
    file_end_line(file);
    write_spaces(file, title_spaces(handle.size()));
    file_write_text(file, title_text);
    file_write_text(file, handle);
    file_end_line(file);
    write_separator(file);
    file_end_line(file);
    file_end_line(file);
    write_labelled_line(file, handle_field);
    write_labelled_line(file, real_name_field);
    write_labelled_pair(file, voice_field, 12, data_field);
    file_end_line(file);

    write_separator(file);
    file_end_line(file);
    file_end_line(file);
    write_labelled_line(file, address1_field);
    write_continued_line(file, address1_field, address2_field);
    write_continued_line(file, address1_field, address3_field);
    file_end_line(file);

    write_separator(file);
    file_end_line(file);
    file_end_line(file);
    write_labelled_pair(file, board_name_field, 3, board_number_field);
    write_labelled_pair(file, storage_field, 5, baud_field);
    write_labelled_line(file, nets_field);
    write_labelled_line(file, affiliations_field);
    file_end_line(file);
    file_write_text(file, "     aPPLYiNG FoR : ");
    file_write_text(file, roles);
    file_end_line(file);
    file_end_line(file);

    write_separator(file);  // the last line has no line end
    file_close(file);
}
