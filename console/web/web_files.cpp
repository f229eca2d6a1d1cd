// The page's in-memory folder as downloads: which of its files are the
// file layer's unfinished ones, never offered, and the name a finished one
// is offered under, the Windows build's name rule and then what browsers
// rename themselves. Pure code apart from the web console, which lists the
// folder, so that the rules are tested on Linux.
#include "web_files.h"

#include <cstring>
#include <string_view>

#include "windows_names.h"

namespace {

bool letter_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

bool is_temporary_name(const char* name) {
    const std::size_t length = std::strlen(name);
    constexpr std::size_t suffix = 6;  // mkstemp's XXXXXX
    if (length < 2 + 1 + suffix || name[0] != '.' || name[length - suffix - 1] != '.') return false;
    for (std::size_t i = length - suffix; i < length; ++i)
        if (!letter_or_digit(name[i])) return false;
    return true;
}

void offered_name(const char* name, char* out, int capacity) {
    if (capacity <= 0) return;
    char mended[windows_name_capacity + 2] = {};
    std::size_t length = std::strlen(name);
    if (length > windows_name_capacity) length = windows_name_capacity;
    std::memcpy(mended, name, length);
    mend_windows_name(mended);  // room for the one byte a device name gains

    // The first character: one byte, or the two of U+00A0.
    const std::string_view text(mended);
    if (text.substr(0, 2) == "\xC2\xA0") {
        std::memmove(mended + 1, mended + 2, text.size() - 1);
        mended[0] = '_';
    } else if (mended[0] == '.' || mended[0] == '~' || mended[0] == ' ') {
        mended[0] = '_';
    }

    int n = static_cast<int>(std::strlen(mended));
    if (n > capacity - 1) {
        n = capacity - 1;
        while (n > 0 && (static_cast<unsigned char>(mended[n]) & 0xC0) == 0x80) --n;  // not inside a character
    }
    std::memcpy(out, mended, static_cast<std::size_t>(n));
    out[n] = '\0';
}
