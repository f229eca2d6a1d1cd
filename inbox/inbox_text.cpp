// The reader's text for the terminal and for scripts: glyphs for every
// byte, safe names, CSV and JSON quoting. Apart from the reading, as it
// knows nothing of the file's layout.
#include "inbox_text.h"

#include <cstdio>

#include "cp437.h"

namespace {

// The length goes to append explicitly, as the encoded bytes carry no terminator; a character
// takes one to four of them.
void append_utf8(std::string& out, char32_t c) {
    char utf8[4];
    out.append(utf8, static_cast<std::size_t>(encode_utf8(c, utf8)));
}

// Characters that a terminal acts on or that reorder what follows them.
bool unsafe_to_show(char32_t c) {
    // C1 controls, then the marks that set text direction. Those below 0x20 and 0x7F are not
    // caught here: shown_name must test them first.
    return (c >= 0x80 && c < 0xA0) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
           c == 0x200F || c == 0x061C;
}

}  // namespace

std::string glyph_text(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size() * 2);
    // Without the cast, a byte such as 0x94 would be negative where char is signed.
    for (const char c : cp437) append_utf8(out, cp437_to_unicode(static_cast<unsigned char>(c)));
    return out;
}

std::string shown_text(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size() * 2);
    for (std::size_t i = 0; i < cp437.size(); ++i) {
        // Only the pair is a line end: in "a\rb\nc\r\n" the first CR and LF become glyphs and the
        // last two bytes one "\n".
        if (cp437[i] == '\r' && i + 1 < cp437.size() && cp437[i + 1] == '\n') {
            out += '\n';
            ++i;
            continue;
        }
        append_utf8(out, cp437_to_unicode(static_cast<unsigned char>(cp437[i])));
    }
    return out;
}

std::string shown_name(std::string_view name) {
    std::string out;
    for (std::size_t pos = 0; pos < name.size();) {
        char32_t c = 0;
        // The loop has no step of its own: it counts on decode_utf8 to move pos past a decoded
        // character and to leave it at a byte that fails, which is then consumed alone.
        if (!decode_utf8(name, pos, c)) {
            append_utf8(out, cp437_to_unicode(static_cast<unsigned char>(name[pos++])));
        } else if (c < 0x20 || c == 0x7F) {
            append_utf8(out, cp437_to_unicode(static_cast<unsigned char>(c)));
        } else if (unsafe_to_show(c)) {
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, c);
        }
    }
    return out;
}

std::string export_label(FieldId id) {
    const FieldSpec& field_spec = field_specs[id];
    return field_spec.file_label != nullptr ? field_spec.file_label : field_spec.form_label;
}

std::string csv_field(std::string_view utf8) {
    std::string out = "\"";
    // The apostrophe goes inside the quotes, so -1 comes out as "'-1".
    if (!utf8.empty() && (utf8[0] == '=' || utf8[0] == '+' || utf8[0] == '-' || utf8[0] == '@')) out += '\'';
    for (const char c : utf8) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

std::string json_string(std::string_view utf8) {
    std::string out = "\"";
    for (const char c : utf8) {
        // Unsigned, so that UTF-8 bytes from 0x80 up are not taken for controls below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + '"';
}
