// The receipt's rule for showing a stored file name: the name decoded as
// UTF-8, character by character, and each one sent as it is, as its code
// page 437 byte, or as ?. Apart from the launcher so that this one rule,
// and its table of cases, serves every part that names an application.
#include "receipt_name.h"

#include <cstdlib>

#include "cp437.h"

namespace hosting {

namespace {

// Characters that do not show but act: the C0 and C1 controls and DEL, and
// the format characters that reorder, join, hide or break text (the
// bidirectional marks, embeddings, overrides and isolates, the zero-width
// ones, the line and paragraph separators, the byte-order mark, the
// interlinear annotation marks).
bool control_character(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}

}  // namespace

std::string shown_name(const std::string& name, Charset charset) {
    std::string shown;
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t start = at;
        char32_t c = 0;
        if (!decode_utf8(name, at, c)) {
            shown += '?';
            ++at;
            continue;
        }
        if (control_character(c)) {
            shown += '?';
        } else if (charset == Charset::Utf8) {
            shown.append(name, start, at - start);
        } else {
            // The code page's bytes below 0x20 and 0x7F are controls too on
            // a terminal, whatever glyph the page gives them.
            const int code = unicode_to_cp437(c);
            shown += code >= 0x20 && code != 0x7F ? static_cast<char>(code) : '?';
        }
    }
    return shown;
}

Charset environment_charset() {
    TerminalSettings settings;
    settings.term = std::getenv("TERM");
    settings.locale = character_type_locale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
    return choose_profile(settings).encoder.charset;
}

}  // namespace hosting
