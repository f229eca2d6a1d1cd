// The form's moves: the key that ended a visit, and whether an entry was
// typed, turned into the next field or the end of the form. Its own file, as
// the one place that knows the navigation keys.
#include "form.h"

// Turns the key that decided the visit, and a typed entry, into a move.
// Keys are matched by kind and code together: the plain keys "H", "P" and
// "D" share their codes with Up, Down and F10 but do not navigate.
void navigate() {
    const KeyEvent key = form_state.last_key;
    if (key == plain_key(key_enter)) {
        form_state.current_field = next_field(form_state.current_field);
    } else if (key == extended_key(ScanCode::Up)) {
        form_state.current_field = previous_field(form_state.current_field);
    } else if (key == extended_key(ScanCode::Down)) {
        form_state.current_field = next_field(form_state.current_field);
    } else if (key == extended_key(ScanCode::F10)) {
        form_state.done = true;
    }
    // Set only by a typed entry, whose key is never Enter: at most one move.
    if (form_state.advance_pending) {
        form_state.current_field = next_field(form_state.current_field);
        form_state.advance_pending = false;
    }
}
