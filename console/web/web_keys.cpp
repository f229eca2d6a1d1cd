#include "web_keys.h"

#include "cp437.h"
#include "pc_keys.h"

namespace {

struct NamedKey {
    std::string_view name;
    PcKey key;
};

// The KeyboardEvent key values of the keys that type nothing.
// clang-format off
constexpr NamedKey named_keys[] = {
    {"F1", key_f1},           {"F2", key_f2},         {"F3", key_f3},       {"F4", key_f4},
    {"F5", key_f5},           {"F6", key_f6},         {"F7", key_f7},       {"F8", key_f8},
    {"F9", key_f9},           {"F10", key_f10},       {"F11", key_f11},     {"F12", key_f12},
    {"Home", key_home},       {"ArrowUp", key_up},    {"PageUp", key_page_up},
    {"ArrowLeft", key_left},  {"ArrowRight", key_right}, {"End", key_end},
    {"ArrowDown", key_down},  {"PageDown", key_page_down}, {"Insert", key_insert},
    {"Delete", key_delete},   {"Clear", key_centre},
};
// clang-format on

WebKey pc(KeyEvent key) {
    return key.kind == KeyKind::None || key.code == 0 ? WebKey{} : WebKey{WebKeyAction::Key, key};
}

bool is_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

}  // namespace

WebKey web_key(std::string_view key, unsigned modifiers) {
    if (modifiers & web_meta) return {};
    const bool alt_graph = modifiers & web_alt_graph;
    const bool alt = (modifiers & web_alt) && !alt_graph;
    const bool ctrl = (modifiers & web_ctrl) && !alt_graph;
    const bool shift = modifiers & web_shift;

    if (key == "Pause" || key == "Cancel") return {WebKeyAction::BreakRequest, {}};
    for (const NamedKey& named : named_keys) {
        if (key != named.name) continue;
        const PcModifier modifier = alt ? pc_alt : ctrl ? pc_ctrl : shift ? pc_shift : pc_alone;
        return pc(extended_key(pc_key_scan_code(named.key, modifier)));
    }
    if (key == "Enter") return pc(alt ? extended_key(scan_alt_enter) : ctrl ? KeyEvent{} : plain_key(13));
    if (key == "Backspace") return pc(alt ? extended_key(scan_alt_backspace) : ctrl ? KeyEvent{} : plain_key(8));
    if (key == "Tab") return alt || ctrl ? WebKey{} : pc(shift ? extended_key(scan_shift_tab) : plain_key(9));
    if (key == "Escape") return alt || ctrl ? WebKey{} : pc(plain_key(27));

    // A key that types one character.
    std::size_t position = 0;
    char32_t character;
    if (key.empty() || !decode_utf8(key, position, character) || position != key.size())
        return {};  // a named key the PC lacks
    if (ctrl && !alt) {
        if (!is_letter(character)) return {};
        const auto letter = static_cast<std::uint8_t>((character | 0x20) - 'a' + 1);
        if (letter == 3) return {WebKeyAction::BreakRequest, {}};
        if (letter == 22) return {};  // Ctrl-V, Ctrl-Shift-V: the browser's paste
        return pc(plain_key(letter));
    }
    // Alt keeps its meaning only where the browser reports the letter or
    // digit itself, as Alt-X does on Linux and Windows. Any other character
    // is what the layout typed with Alt, AltGr or Option (a Mac's Option-L
    // is "@" on many European layouts): it types, as in the terminal.
    if (alt && (is_letter(character) || is_digit(character)))
        return ctrl ? WebKey{} : pc(extended_key(alt_character_scan_code(character)));
    const int code = unicode_to_cp437(character);
    return code >= 0x20 ? pc(plain_key(static_cast<std::uint8_t>(code))) : WebKey{};
}
