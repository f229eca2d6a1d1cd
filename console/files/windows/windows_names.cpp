// The rules by which a UTF-8 file name becomes one that Windows keeps as a
// file: device names, trailing dots and spaces, and characters Windows
// refuses are mended. Pure code, apart from the Win32 calls, so that its
// tests run on every platform.
#include "windows_names.h"

#include <cstddef>
#include <cstring>
#include <string_view>

#include "cp437.h"

namespace {

bool forbidden_in_names(unsigned char c) { return c < 0x20 || std::strchr("<>\"|?*/\\:", c) != nullptr; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Only a is raised to upper case, so b must be given in capitals.
bool same_letters(const char* a, const char* b, int length) {
    for (int i = 0; i < length; ++i)
        if (upper(a[i]) != b[i]) return false;
    return true;
}

// Whether the first part of a name (up to its first dot, trailing spaces
// left out) is one of the names Windows keeps for its devices.
bool names_a_device(const char* name, int part_length) {
    while (part_length > 0 && name[part_length - 1] == ' ') --part_length;
    if (part_length == 3) {
        constexpr const char* devices[] = {"CON", "PRN", "AUX", "NUL"};
        for (const char* device : devices)
            if (same_letters(name, device, 3)) return true;
        return false;
    }
    // The length test comes first, so a bare COM is no device; COM1 is one, COM0 and COM10 are
    // not.
    if (part_length < 4 || !(same_letters(name, "COM", 3) || same_letters(name, "LPT", 3))) return false;
    const std::string_view number(name + 3, static_cast<std::size_t>(part_length - 3));
    if (number.size() == 1) return number[0] >= '1' && number[0] <= '9';
    // The superscript digits one, two and three (Latin-1's), in UTF-8.
    return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

}  // namespace

void mend_windows_name(char* name) {
    const int length = static_cast<int>(std::strlen(name));
    const std::string_view text(name, static_cast<std::size_t>(length));
    // After a success i stands past the character, so an ASCII one is at i - 1; after a failure i
    // must be stepped here or the loop would not advance.
    for (std::size_t i = 0; i < text.size();) {
        char32_t c;
        if (!decode_utf8(text, i, c)) {
            name[i++] = '_';
        } else if (c < 0x80 && forbidden_in_names(static_cast<unsigned char>(c))) {
            name[i - 1] = '_';
        }
    }
    // Runs before the device test: "CON." becomes "CON_", which no longer matches and gets no
    // second '_'.
    for (int i = length - 1; i >= 0 && (name[i] == '.' || name[i] == ' '); --i) name[i] = '_';

    const char* dot = std::strchr(name, '.');
    const int part_length = dot ? static_cast<int>(dot - name) : length;
    if (names_a_device(name, part_length)) {
        // The extra 1 carries the terminating NUL along: for "CON.app" five bytes move from index
        // 3 to 4.
        std::memmove(name + part_length + 1, name + part_length, static_cast<std::size_t>(length - part_length + 1));
        name[part_length] = '_';
    }
}

WindowsName windows_name_utf16(const char* name) {
    WindowsName wide;
    const std::string_view text(name);
    // The limit is tested once per character, so a pair begun at length 255 ends at 257; the spare
    // units hold it and the final 0.
    for (std::size_t i = 0; i < text.size() && wide.length < windows_name_capacity;) {
        char32_t c;
        if (!decode_utf8(text, i, c)) {
            c = '_';
            ++i;
        }
        if (c < 0x10000) {
            wide.units[wide.length++] = static_cast<char16_t>(c);
        } else {  // a surrogate pair
            // U+1F600 leaves 0xF600, giving 0xD83D and 0xDE00.
            wide.units[wide.length++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            wide.units[wide.length++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    wide.units[wide.length] = 0;
    return wide;
}
