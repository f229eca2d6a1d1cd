#pragma once
// The worked example: the application file it gives, byte for byte, and the
// keys that fill the form with it, both kept once under tests/data
// (KYX_WORKED_EXAMPLE_FILE, KYX_WORKED_EXAMPLE_KEYS).
#include <string>
#include <vector>

// One visit of the form: the keys typed (xterm bytes) and the field the form
// stands on after them; -1 for the last visit, F10, which ends the run.
struct FormVisit {
    std::string keys;
    int next_field;
};

// The visits, from the handle field's first visit on. A line it cannot read
// is a test failure.
std::vector<FormVisit> worked_example_visits();

// The application file's bytes: CR LF between lines, none after the last.
std::string worked_example_file();
