#pragma once
#include <initializer_list>
#include <string_view>

#include "console_types.h"

// The console seam for unit tests: keys come from a script, the terminal is
// not there, and every end of the program throws ProgramEnded.

struct ProgramEnded {
    int status;
};

// Thrown when the code under test waits for a key that the script lacks.
struct ScriptExhausted {};

// A fresh console for each test: blank screen model (0x07), cursor at 1,1,
// empty line buffer, empty script, no break pending.
void reset_console();

void script_keys(std::initializer_list<KeyEvent> keys);
void script_text(std::string_view text);  // each byte as a plain key
void script_break();                      // a break request at this point

int scripted_keys_left();
int dropped_key_count();  // keys discarded by the break request
