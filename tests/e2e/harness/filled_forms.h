#pragma once
// Filled-in forms kept once under tests/data (KYX_TEST_DATA), for the unit,
// end-to-end, Wine and web tests alike: NAME.keys, the keys that fill the
// form, and NAME.app, the application file they give, byte for byte.
//   worked_example  handle Quasar, Dist Site and Artist marked, Courier marked
//                   and unmarked again, every other field empty
//   typed_form      every field typed in, a handle with a byte over 127
#include <string>
#include <vector>

#include "fields.h"
#include "pty_session.h"

// One visit of the form: the keys typed (xterm bytes) and the field the form
// stands on after them; -1 for the last visit, F10, which ends the run.
struct FormVisit {
    std::string keys;
    int next_field;
};

// The visits of NAME.keys, from the handle field's first visit on. A line it
// cannot read is a test failure.
std::vector<FormVisit> form_visits(const std::string& name);

// The bytes of NAME.app: CR LF between lines, none after the last.
std::string form_file(const std::string& name);

// Sends the keys of one visit and waits until the given field is current.
void visit(PtySession& session, const std::string& keys, FieldId next);

// Types the visits of NAME.keys, each once the one before has shown, the
// last (F10) without waiting.
void fill_form(PtySession& session, const std::string& name);
