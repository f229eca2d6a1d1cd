#include "web_keys.h"

#include <gtest/gtest.h>

namespace {

constexpr KeyEvent P(std::uint8_t c) { return plain_key(c); }
constexpr KeyEvent E(std::uint8_t c) { return extended_key(c); }

struct KeyCase {
    const char* key;
    unsigned modifiers;
    WebKeyAction action;
    KeyEvent pc;
};

constexpr WebKeyAction read = WebKeyAction::Key;
constexpr WebKeyAction left = WebKeyAction::Ignored;
constexpr WebKeyAction brk = WebKeyAction::BreakRequest;

const KeyCase key_cases[] = {
    // Characters: their code page 437 byte.
    {"a", 0, read, P('a')},
    {"A", web_shift, read, P('A')},
    {"\xc3\xa9", 0, read, P(0x82)},          // é
    {"\xc3\x87", web_shift, read, P(0x80)},  // Ç
    {"\xe2\x82\xac", 0, left, {}},           // € is not in the code page
    {"\xe2\x98\xba", 0, left, {}},           // ☺ stands on control code 1
    {" ", 0, read, P(' ')},
    {"@", web_ctrl | web_alt | web_alt_graph, read, P('@')},  // AltGr reported as Ctrl and Alt
    // The control keys.
    {"Enter", 0, read, P(13)},
    {"Backspace", 0, read, P(8)},
    {"Tab", 0, read, P(9)},
    {"Escape", 0, read, P(27)},
    {"Tab", web_shift, read, E(0x0F)},
    {"Enter", web_alt, read, E(0x1C)},
    {"Backspace", web_alt, read, E(0x0E)},
    // Ctrl with a letter; Ctrl-C and Ctrl-Break are the break request;
    // Ctrl-V is the browser's paste.
    {"a", web_ctrl, read, P(1)},
    {"Z", web_ctrl | web_shift, read, P(26)},
    {"c", web_ctrl, brk, {}},
    {"Pause", 0, brk, {}},
    {"Cancel", web_ctrl, brk, {}},
    {"v", web_ctrl, left, {}},
    {"V", web_ctrl | web_shift, left, {}},
    {"1", web_ctrl, left, {}},
    // Alt with a letter or digit: the key's scan code.
    {"x", web_alt, read, E(0x2D)},
    {"1", web_alt, read, E(0x78)},
    {"0", web_alt, read, E(0x81)},
    {"X", web_alt | web_shift, read, E(0x2D)},
    {"x", web_alt | web_ctrl, left, {}},
    // Any other character typed with Alt or Option is that character: a
    // Mac's Option-L on a European layout, Option-Shift-7, Windows' AltGr.
    {"@", web_alt, read, P('@')},
    {"\\", web_alt | web_shift, read, P('\\')},
    {"-", web_alt, read, P('-')},
    {"|", web_ctrl | web_alt, read, P('|')},
    {"\xe2\x89\x88", web_alt, read, P(0xF7)},  // ≈, Option-X
    {"\xe2\x82\xac", web_alt, left, {}},       // €, not in the code page
    // The cursor and function keys, for the modifier that counts.
    {"F1", 0, read, E(0x3B)},
    {"F10", 0, read, E(0x44)},
    {"F1", web_shift, read, E(0x54)},
    {"F12", web_ctrl, read, E(0x8A)},
    {"F4", web_alt, read, E(0x6B)},
    {"F5", web_ctrl | web_shift, read, E(0x62)},
    {"F11", 0, read, E(0x85)},
    {"ArrowUp", 0, read, E(0x48)},
    {"ArrowDown", 0, read, E(0x50)},
    {"ArrowUp", web_ctrl, read, E(0x8D)},
    {"ArrowLeft", web_shift, read, E(0x4B)},
    {"Home", web_alt, read, E(0x97)},
    {"PageDown", 0, read, E(0x51)},
    {"Insert", 0, read, E(0x52)},
    {"Delete", web_ctrl, read, E(0x93)},
    {"Clear", 0, read, E(0x4C)},
    {"Clear", web_alt, left, {}},  // the PC has no Alt-keypad-5
    // Keys the PC lacks, modifiers alone, the system's own shortcuts.
    {"F13", 0, left, {}},
    {"Shift", web_shift, left, {}},
    {"Unidentified", 0, left, {}},
    {"AudioVolumeUp", 0, left, {}},
    {"a", web_meta, left, {}},
    {"F10", web_meta, left, {}},
};

TEST(WebKeys, EveryKeyAsTheTerminalGivesIt) {
    for (const KeyCase& c : key_cases) {
        const WebKey got = web_key(c.key, c.modifiers);
        EXPECT_EQ(got.action, c.action) << c.key << " with modifiers " << c.modifiers;
        EXPECT_EQ(got.key, c.pc) << c.key << " with modifiers " << c.modifiers;
    }
}

}  // namespace
