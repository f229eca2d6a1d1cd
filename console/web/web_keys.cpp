// The browser's key events as PC key presses: a key's name and modifiers as
// the page reports them, turned into the codes of the PC keyboard. Pure code,
// apart from the Emscripten backend, so that its tests run on Linux.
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
    {"F1", PcKey::F1},           {"F2", PcKey::F2},         {"F3", PcKey::F3},       {"F4", PcKey::F4},
    {"F5", PcKey::F5},           {"F6", PcKey::F6},         {"F7", PcKey::F7},       {"F8", PcKey::F8},
    {"F9", PcKey::F9},           {"F10", PcKey::F10},       {"F11", PcKey::F11},     {"F12", PcKey::F12},
    {"Home", PcKey::Home},       {"ArrowUp", PcKey::Up},    {"PageUp", PcKey::PageUp},
    {"ArrowLeft", PcKey::Left},  {"ArrowRight", PcKey::Right}, {"End", PcKey::End},
    {"ArrowDown", PcKey::Down},  {"PageDown", PcKey::PageDown}, {"Insert", PcKey::Insert},
    {"Delete", PcKey::Delete},   {"Clear", PcKey::Centre},
};
// clang-format on

WebKey pc(KeyEvent key) {
    // Code 0 stands for a combination the PC lacks, such as Clear with Alt, and comes out as
    // Ignored.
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
        const PcModifier modifier = alt     ? PcModifier::Alt
                                    : ctrl  ? PcModifier::Ctrl
                                    : shift ? PcModifier::Shift
                                            : PcModifier::Alone;
        return pc(extended_key(pc_key_scan_code(named.key, modifier)));
    }
    if (key == "Enter") return pc(alt ? extended_key(ScanCode::AltEnter) : ctrl ? KeyEvent{} : plain_key(key_enter));
    if (key == "Backspace")
        return pc(alt ? extended_key(ScanCode::AltBackspace) : ctrl ? KeyEvent{} : plain_key(key_backspace));
    if (key == "Tab") return alt || ctrl ? WebKey{} : pc(shift ? extended_key(ScanCode::ShiftTab) : plain_key(key_tab));
    if (key == "Escape") return alt || ctrl ? WebKey{} : pc(plain_key(key_escape));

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
