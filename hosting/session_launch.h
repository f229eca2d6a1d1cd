#pragma once
// What the session launcher and the applicants' login shell share: where
// the programs installed beside them are, and how they tell of a failure.
#include <string>

namespace hosting {

// The directory of the running program (from /proc/self/exe, not argv[0],
// which the caller chooses), "" when it cannot be read.
std::string own_directory();

// Writes "NAME: MESSAGE" and CR LF (the terminal may be in raw mode, or
// read as a code page 437 one) on standard error.
void tell(const char* name, const std::string& message);

}  // namespace hosting
