// The layout's few computed facts: the title's centring spaces, where a
// value starts after its label, the role list. Beside the table in
// application_layout.h, for the writer and the reader alike.
#include "application_layout.h"

int title_spaces(int handle_length) {
    const int title_length = static_cast<int>(sizeof title_text - 1);
    const int spaces = title_width / 2 - (title_length + handle_length) / 2;
    return spaces < 1 ? 0 : spaces;
}

int value_column(FieldId id) {
    return line_indent + ByteString(field_specs[id].file_label).size() + static_cast<int>(sizeof label_end - 1);
}

ByteString role_list(const bool chosen[role_count]) {
    ByteString roles(" ");
    for (int i = 0; i < role_count; ++i) {
        if (!chosen[i]) continue;
        if (i > 0) roles.append(",");
        roles.append(field_specs[role_fields[i]].file_label);
        roles.append(" ");
    }
    return roles;
}
