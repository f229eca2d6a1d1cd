// The run's form state and field table, the two globals the form's
// operations share, and their reset. Apart from the operations, so that tests
// reset the whole form between runs.
#include "form.h"

// The run's form state: the values collected and where the form loop stands.
FieldTable field_table;
FormState form_state;

void reset_form() {
    field_table = FieldTable{};
    form_state = FormState{};
}

FieldId next_field(FieldId id) { return id == field_count - 1 ? 0 : id + 1; }

FieldId previous_field(FieldId id) { return id == 0 ? field_count - 1 : id - 1; }
