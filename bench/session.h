#pragma once
// The one session every benchmarked program is given, as keys and as the
// frames a user must see after each, and the same session through the
// scripted console for the instruction counts.
#include <string>
#include <vector>

#include "console_types.h"
#include "paint_floor.h"

// The session every benchmarked program runs: the two title screens, an entry
// in the handle field typed and erased a few hundred times, Enter, two laps
// of Down around the form, F10.
enum class StepGroup { Start, Instructions, Form, Echo, Erase, Enter, Move, Closing };

struct SessionStep {
    std::string bytes;  // what the terminal sends (xterm)
    KeyEvent key;       // what the console reads from it
    StepGroup group;
};

// The keys after the start; the first step, the start itself, sends nothing.
std::vector<SessionStep> session_steps(int erase_pairs = 200, int move_laps = 2);

// What the screen must show after each step, from running the program's own
// flow through the scripted console: frame 0 is the first screen, frame k the
// screen after step k. Writes the application file into the current directory.
std::vector<ShownFrame> expected_frames(const std::vector<SessionStep>& steps);

// Runs the whole session once through the scripted console (for callgrind).
void run_scripted_session(const std::vector<SessionStep>& steps);

// Writes the frames as the ncursesw reference reads them: per frame its
// 4000-byte image and the cursor's column and row, one byte each.
void write_reference_frames(const std::string& path, const std::vector<ShownFrame>& frames);
