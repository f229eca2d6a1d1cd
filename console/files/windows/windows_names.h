#pragma once
#include <cstdint>

// How a file name of code page 437 bytes becomes a name that Windows keeps
// as a file: pure rules, so that they are tested on every platform.

// The longest name handled; longer ones are refused before they get here.
constexpr int windows_name_capacity = 256;

struct WindowsName {
    char16_t units[windows_name_capacity + 4] = {};  // UTF-16, ends with a 0
    int length = 0;
};

// Mends a plain file name for Windows, in place (name has room for one more
// byte than it holds):
// - the characters Windows forbids in names, < > " | ? * / \ : and the
//   control codes, become '_';
// - a name that Windows takes for a device (CON, PRN, AUX, NUL, COM1-COM9,
//   LPT1-LPT9, also COM and LPT with a superscript digit, in any case, with
//   any extension, spaces before the extension ignored) gets '_' after its
//   first part: "CON.app" becomes "CON_.app";
// - trailing dots and spaces, which Windows drops from a name, become '_'.
void mend_windows_name(char* name);

// The name as Windows gets it: ASCII as it is, bytes 128-255 as the
// characters that code page 437 shows for them.
WindowsName windows_name_utf16(const char* name);
