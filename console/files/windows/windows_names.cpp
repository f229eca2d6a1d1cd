#include "windows_names.h"

#include <cstring>

#include "cp437.h"

namespace {

bool forbidden_in_names(unsigned char c) { return c < 0x20 || std::strchr("<>\"|?*/\\:", c) != nullptr; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_letters(const char* a, const char* b, int length) {
    for (int i = 0; i < length; ++i)
        if (upper(a[i]) != b[i]) return false;
    return true;
}

// Whether the first part of a name (up to its first dot, trailing spaces
// left out) is one of the names Windows keeps for its devices.
bool names_a_device(const char* name, int part_length) {
    while (part_length > 0 && name[part_length - 1] == ' ') --part_length;
    constexpr unsigned char superscript_two = 0xFD;  // code page 437's only superscript digit
    if (part_length == 3) {
        constexpr const char* devices[] = {"CON", "PRN", "AUX", "NUL"};
        for (const char* device : devices)
            if (same_letters(name, device, 3)) return true;
        return false;
    }
    if (part_length != 4 || !(same_letters(name, "COM", 3) || same_letters(name, "LPT", 3))) return false;
    const unsigned char digit = static_cast<unsigned char>(name[3]);
    return (digit >= '1' && digit <= '9') || digit == superscript_two;
}

}  // namespace

void mend_windows_name(char* name) {
    int length = static_cast<int>(std::strlen(name));
    for (int i = 0; i < length; ++i)
        if (forbidden_in_names(static_cast<unsigned char>(name[i]))) name[i] = '_';
    for (int i = length - 1; i >= 0 && (name[i] == '.' || name[i] == ' '); --i) name[i] = '_';

    const char* dot = std::strchr(name, '.');
    const int part_length = dot ? static_cast<int>(dot - name) : length;
    if (names_a_device(name, part_length)) {
        std::memmove(name + part_length + 1, name + part_length, static_cast<std::size_t>(length - part_length + 1));
        name[part_length] = '_';
    }
}

WindowsName windows_name_utf16(const char* name) {
    WindowsName wide;
    for (const char* c = name; *c != '\0' && wide.length < windows_name_capacity; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        // Code page 437's glyphs stand for its bytes 128-255 (every character
        // there is in the Basic Multilingual Plane: one UTF-16 unit).
        wide.units[wide.length++] = byte < 0x80 ? char16_t{byte} : static_cast<char16_t>(cp437_to_unicode(byte));
    }
    wide.units[wide.length] = 0;
    return wide;
}
