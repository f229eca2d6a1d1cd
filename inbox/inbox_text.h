#pragma once
// Text for the reader's output: code page 437 bytes as the PC shows them,
// in UTF-8, so that no byte of a file reaches the terminal as a control;
// names from the file system made as safe; the quoting of CSV and JSON; the
// labels the fields are exported by.
#include <string>
#include <string_view>

#include "fields.h"

// Every byte as its code page 437 glyph, in UTF-8: control bytes too (ESC
// as an arrow, NUL as a blank).
std::string glyph_text(std::string_view cp437);

// A file as the PC shows the text: each CR LF a line end ("\n"), every other
// byte its glyph, a lone CR or LF included.
std::string shown_text(std::string_view cp437);

// A file or folder name for the terminal: its UTF-8 as it is, but a control
// character shown as its code page 437 glyph (a C1 control or a
// direction override as U+FFFD), and a byte that is no UTF-8 read as code
// page 437.
std::string shown_name(std::string_view name);

// A field's label in the export: its label in the file, or on the form for
// the lines the file shows unlabelled ("Address2", "City, St, Zip").
std::string export_label(FieldId id);

// A CSV field (RFC 4180): always quoted, quotes doubled. A value that a
// spreadsheet would take for a formula (it starts with = + - or @) gets a
// leading apostrophe, which makes it text.
std::string csv_field(std::string_view utf8);

// A JSON string, quotes included: quote, backslash and control characters
// escaped.
std::string json_string(std::string_view utf8);
