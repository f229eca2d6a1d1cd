#pragma once
// The console seam for unit tests: keys come from a script, the terminal is
// not there, and every end of the program throws ProgramEnded.
#include <initializer_list>
#include <string_view>

#include "console_types.h"

struct ProgramEnded {
    int status;
};

// Thrown when the code under test waits for a key that the script lacks.
struct ScriptExhausted {};

// An empty script, no keys dropped. (console_fixture.h resets the whole
// console for a test.)
void reset_script();

void script_keys(std::initializer_list<KeyEvent> keys);
void script_text(std::string_view text);  // each byte as a plain key
void script_break();                      // a break request at this point

int scripted_keys_left();
int dropped_key_count();  // keys discarded by the break request
// The model's line_length when the script's key at index (from 0) was read.
int line_length_at_key(int index);
