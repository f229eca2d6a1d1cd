#pragma once
// Which files of the page's in-memory folder are offered as downloads, and
// under what name. Pure code: the web console lists the folder.

// Whether a name is one the file layer writes a file under until it is
// complete: a dot, the file's name, a dot and six letters or digits
// (".Kid.app.a1B2c3"). Every name the program gives its files ends in
// ".app" or ".APP", whose fourth character from the end is a dot where a
// temporary name has a letter or digit, so no finished file is taken for
// one, even one whose name starts with a dot.
bool is_temporary_name(const char* name);

// The name a download is offered under: the name the browser saves it
// under, which the end line names. The Windows build's mend first
// (windows_names.h: < > " | ? * / \ : and control codes as "_", device
// names such as CON with "_", trailing dots and spaces as "_"), then what
// the browsers rename of their own accord: a first character that is a
// dot (which would hide the file, and which browsers drop), a tilde, a
// blank or a no-break space becomes "_". Writes at most capacity - 1 bytes
// and a NUL; a name that does not fit is cut at a character's end.
void offered_name(const char* name, char* out, int capacity);
