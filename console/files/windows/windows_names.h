#pragma once
// How a file name in UTF-8, as the file layer is given it, becomes a name
// that Windows keeps as a file: pure rules, so that they are tested on every
// platform.
#include <cstdint>

// The longest name handled; longer ones are refused before they get here.
constexpr int windows_name_capacity = 256;

struct WindowsName {
    char16_t units[windows_name_capacity + 4] = {};  // UTF-16, ends with a 0
    int length = 0;
};

// Mends a plain UTF-8 file name for Windows, in place (name has room for
// one more byte than it holds):
// - the characters Windows forbids in names, < > " | ? * / \ : and the
//   control codes, become '_', and so does each byte that is not part of a
//   well-formed UTF-8 character;
// - a name that Windows takes for a device (CON, PRN, AUX, NUL, COM1-COM9,
//   LPT1-LPT9, also COM and LPT with a superscript digit one to three, in
//   any case, with any extension, spaces before the extension ignored) gets
//   '_' after its first part: "CON.app" becomes "CON_.app";
// - trailing dots and spaces, which Windows drops from a name, become '_'.
void mend_windows_name(char* name);

// The name as Windows gets it: its UTF-8 characters in UTF-16 (a byte that
// is not part of one as '_', as the mend has it).
WindowsName windows_name_utf16(const char* name);
