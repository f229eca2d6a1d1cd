#pragma once
// The group's reader of application files: the bytes of a file read back by
// the layout the writer writes by (application_layout.h), with every way in
// which they differ from what kyxapp writes. Nothing of the bytes is
// trusted: any input gives a reading, never more than a bounded amount of
// work. Pure: the program kyxapp-inbox does the files and the output.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "fields.h"

// The most bytes a line and a whole file of kyxapp's can have, every value
// at its longest; lines are counted without their CR LF.
int longest_application_line();
std::size_t longest_application_file();

// Where a file differs from what kyxapp writes: one sentence, with the line
// and column (from 1) where the difference starts. Line 0 stands for the
// file as a whole.
struct Fault {
    int line = 0;
    int column = 0;
    std::string sentence;
};

struct Reading {
    // Not an application file at all (too large, a NUL byte, a line longer
    // than any of kyxapp's): the one fault says why, and no value is read.
    bool refused = false;
    // Empty when the file is exactly what kyxapp writes.
    std::vector<Fault> faults;
    // Each field's value as the file holds it, in code page 437; a role
    // checkbox "X" when the role is applied for, "" otherwise. Values the
    // file does not show where kyxapp puts them stay empty.
    std::string values[field_count];
};

// Reads the bytes of a file that is at most longest_application_file() + 1
// bytes long (the caller reads no more than that: one more says "larger").
Reading read_application(std::string_view bytes);

// "line 5, column 3: SENTENCE" (or the sentence alone, for line 0).
std::string fault_text(const Fault& fault);
