#pragma once
// An application's file name as the receipt shows it to the applicant: one
// rule for every part that names a stored application, so that a name looks
// the same wherever it is told and no byte of it can act on a terminal. Its
// own file, apart from the launcher's session, which it has no part in.
#include <string>

#include "terminal_profile.h"

namespace hosting {

// The name (its bytes as stored, UTF-8 as kyxapp writes it) as a terminal of
// this character set is to be sent it. On UTF-8, each printable character
// as it is; on code page 437, each character the code page has a printable
// byte for, as that byte. Every control character (C0, DEL, C1, and the
// format characters that move or hide text), every byte of no valid UTF-8,
// and on code page 437 every character it has no glyph for, is ?.
std::string shown_name(const std::string& name, Charset charset);

// The character set of the terminal kyxapp runs on, by kyxapp's own choice
// from TERM and the character type locale of this environment.
Charset environment_charset();

}  // namespace hosting
