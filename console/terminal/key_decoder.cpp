#include "key_decoder.h"

#include "cp437.h"
#include "pc_keys.h"

namespace {

// Modifier bits as terminals report them (the parameter minus one).
constexpr int modifier_shift = 1;
constexpr int modifier_alt = 2;
constexpr int modifier_ctrl = 4;
constexpr int modifier_super = 8;
constexpr int modifier_hyper = 16;
constexpr int modifier_meta = 32;
constexpr int modifier_locks = 64 | 128;  // Caps Lock and Num Lock: no meaning here

// The kitty protocol's codes for the keypad keys.
constexpr int kitty_keypad_first = 57399;  // KP_0
constexpr int kitty_keypad_last = 57427;   // KP_BEGIN
constexpr int kitty_private_first = 57344;
constexpr int kitty_private_last = 63743;

void push(KeyDecoder& d, InputEvent event) {
    if (d.queue_count == KeyDecoder::queue_capacity) return;  // decode_bytes keeps room
    d.queue[(d.queue_head + d.queue_count) % KeyDecoder::queue_capacity] = event;
    ++d.queue_count;
}

void push_key(KeyDecoder& d, KeyEvent key) {
    if (key.code == 0) return;
    InputEvent event;
    event.kind = InputKind::key;
    event.key = key;
    push(d, event);
}

void push_kind(KeyDecoder& d, InputKind kind, int value = 0) {
    InputEvent event;
    event.kind = kind;
    event.value = value;
    push(d, event);
}

// A modifier parameter (1 + bits; 0 or missing means none) as bits.
int modifier_bits(int parameter) {
    const int bits = parameter > 1 ? parameter - 1 : 0;
    return bits & ~modifier_locks;
}

void push_pc_key(KeyDecoder& d, PcKey key, int bits) {
    if (d.alt) bits |= modifier_alt;
    if (bits & (modifier_super | modifier_hyper)) return;  // the desktop's keys, not ours
    PcModifier modifier = pc_alone;
    if (bits & (modifier_alt | modifier_meta))
        modifier = pc_alt;
    else if (bits & modifier_ctrl)
        modifier = pc_ctrl;
    else if (bits & modifier_shift)
        modifier = pc_shift;
    push_key(d, extended_key(pc_key_scan_code(key, modifier)));
}

// A plain key for a typed character, if code page 437 can show it as text.
// Characters whose glyph sits on a control code would arrive as editing
// keys, so they are dropped like characters the code page lacks.
void push_text(KeyDecoder& d, char32_t c) {
    const int code = unicode_to_cp437(c);
    if (code >= 0x20) push_key(d, plain_key(static_cast<std::uint8_t>(code)));
}

// Alt with anything but a letter or digit has no PC key: dropped.
void push_alt_character(KeyDecoder& d, char32_t c) { push_key(d, extended_key(alt_character_scan_code(c))); }

// A key given as a character code with modifiers: the kitty protocol's
// CSI code ; modifiers u and xterm's CSI 27 ; modifiers ; code ~.
void push_coded_key(KeyDecoder& d, int code, int bits) {
    if (d.alt) bits |= modifier_alt;
    if (code >= kitty_keypad_first && code <= kitty_keypad_last) {
        constexpr char keypad_text[] = "0123456789./*-+\r=,";
        const int index = code - kitty_keypad_first;
        if (index < 18) {
            code = static_cast<unsigned char>(keypad_text[index]);
        } else {
            constexpr PcKey keypad_keys[] = {key_left, key_right, key_up, key_down, key_page_up, key_page_down,
                                             key_home, key_end, key_insert, key_delete, key_centre};
            push_pc_key(d, keypad_keys[index - 18], bits);
            return;
        }
    }
    if (code >= kitty_private_first && code <= kitty_private_last) return;  // keys the PC lacks
    if (bits & (modifier_super | modifier_hyper)) return;
    const bool alt = bits & (modifier_alt | modifier_meta);
    const bool ctrl = bits & modifier_ctrl;
    const bool shift = bits & modifier_shift;
    if (ctrl && !alt) {
        if (code >= 'A' && code <= 'Z') code += 'a' - 'A';
        if (code == 'c') {
            push_kind(d, InputKind::break_request);
        } else if (code == 'z') {
            push_kind(d, InputKind::suspend_request);
        } else if (code == '\\') {
            push_kind(d, InputKind::quit_request);
        } else if (code >= 'a' && code <= 'z') {
            push_key(d, plain_key(static_cast<std::uint8_t>(code - 'a' + 1)));
        } else if (code == '[') {
            push_key(d, plain_key(27));
        } else if (code == ']') {
            push_key(d, plain_key(29));
        }
        return;
    }
    if (alt) {
        if (!ctrl && code < 0x80) push_alt_character(d, static_cast<char32_t>(code));
        return;
    }
    switch (code) {
        case 27: push_key(d, plain_key(27)); return;
        case 13: push_key(d, plain_key(13)); return;
        case 9: push_key(d, shift ? extended_key(scan_shift_tab) : plain_key(9)); return;
        case 8:
        case 127: push_key(d, plain_key(8)); return;
        default: break;
    }
    if (code < 0x20 || code > 0x10FFFF) return;
    if (shift && code >= 'a' && code <= 'z') code -= 'a' - 'A';
    push_text(d, static_cast<char32_t>(code));
}

// The numbered keys of CSI number ~ (xterm, VTE, the Linux console, rxvt,
// tmux, screen); -1 for numbers that name none. Sets shift for the numbers
// that the Linux console and rxvt send for shifted function keys.
int tilde_key(int number, bool& shift) {
    shift = false;
    switch (number) {
        case 1: case 7: return key_home;
        case 2: return key_insert;
        case 3: return key_delete;
        case 4: case 8: return key_end;
        case 5: return key_page_up;
        case 6: return key_page_down;
        case 11: return key_f1;
        case 12: return key_f2;
        case 13: return key_f3;
        case 14: return key_f4;
        case 15: return key_f5;
        case 17: return key_f6;
        case 18: return key_f7;
        case 19: return key_f8;
        case 20: return key_f9;
        case 21: return key_f10;
        case 23: return key_f11;
        case 24: return key_f12;
        default: break;
    }
    // Shift with F3-F10 on the Linux console and rxvt (F13-F20 elsewhere).
    constexpr int shifted[] = {25, 26, 28, 29, 31, 32, 33, 34};
    for (int i = 0; i < 8; ++i) {
        if (shifted[i] == number) {
            shift = true;
            return key_f3 + i;
        }
    }
    return -1;
}

// The key of a final letter shared by CSI and SS3 forms; -1 for none.
int letter_key(unsigned char final) {
    switch (final) {
        case 'A': return key_up;
        case 'B': return key_down;
        case 'C': return key_right;
        case 'D': return key_left;
        case 'H': return key_home;
        case 'F': return key_end;
        case 'E': return key_centre;
        case 'P': return key_f1;
        case 'Q': return key_f2;
        case 'R': return key_f3;
        case 'S': return key_f4;
        default: return -1;
    }
}

// A CSI sequence keeps this many parameter groups; later ones are ignored.
constexpr int max_parameters = 8;
// A number stops growing once it reaches this: no key needs more, and it
// cannot overflow.
constexpr int parameter_value_limit = 1000000;
// ESC O takes at most this many modifier digits before its final byte.
constexpr int ss3_modifier_digits = 3;

struct CsiParameters {
    unsigned char marker = 0;  // '<', '=', '>' or '?' before the numbers, else 0
    int count = 0;
    int values[max_parameters] = {};  // first number of each ';' group; 0 where missing
    bool intermediate = false;
};

CsiParameters parse_parameters(const KeyDecoder& d) {
    CsiParameters p;
    int i = 0;
    if (d.sequence_length > 0 && d.sequence[0] >= '<' && d.sequence[0] <= '?') p.marker = d.sequence[i++];
    bool in_sub = false;  // after ':' within a group: sub-parameters are not needed
    bool any = false;
    for (; i < d.sequence_length; ++i) {
        const unsigned char c = d.sequence[i];
        if (c >= '0' && c <= '9') {
            any = true;
            if (!in_sub && p.count < max_parameters) {
                int& v = p.values[p.count];
                if (v < parameter_value_limit) v = v * 10 + (c - '0');
            }
        } else if (c == ';') {
            if (p.count < max_parameters) ++p.count;
            in_sub = false;
            any = true;
        } else if (c == ':') {
            in_sub = true;
        } else if (c < 0x30) {
            p.intermediate = true;
        }
    }
    if (any && p.count < max_parameters) ++p.count;
    return p;
}

void finish_csi(KeyDecoder& d, unsigned char final) {
    d.state = DecoderState::ground;
    if (d.sequence_overflowed) return;
    const CsiParameters p = parse_parameters(d);
    if (d.pasting) {
        // Pasted text never acts as keys: of its sequences only the paste's
        // end mark counts.
        if (final == '~' && p.values[0] == 201 && p.marker == 0 && !p.intermediate) d.pasting = false;
        return;
    }
    if (p.marker == '?') {
        if (final == 'u') push_kind(d, InputKind::kitty_flags, p.values[0]);
        if (final == 'c') push_kind(d, InputKind::device_attributes);
        return;
    }
    if (p.marker != 0 || p.intermediate) return;
    const int first = p.values[0];
    const int modifiers = modifier_bits(p.values[1]);

    if (final == '~' || final == '$' || final == '^' || final == '@') {
        if (final == '~' && first == 200) {
            d.pasting = true;
            d.paste_after_cr = false;
            return;
        }
        if (final == '~' && first == 27) {
            push_coded_key(d, p.values[2], modifiers);
            return;
        }
        bool shift = false;
        const int key = tilde_key(first, shift);
        if (key < 0) return;
        int bits = modifiers;
        if (shift) bits |= modifier_shift;
        // rxvt marks its modified keys by the final byte instead of a parameter.
        if (final == '$') bits |= modifier_shift;
        if (final == '^') bits |= modifier_ctrl;
        if (final == '@') bits |= modifier_ctrl | modifier_shift;
        push_pc_key(d, static_cast<PcKey>(key), bits);
        return;
    }
    if (final == 'u') {
        push_coded_key(d, first, modifiers);
        return;
    }
    if (final == 'Z') {  // Shift-Tab
        if (!d.alt) push_key(d, extended_key(scan_shift_tab));
        return;
    }
    if (final >= 'a' && final <= 'd' && p.count == 0) {  // rxvt: Shift with an arrow
        push_pc_key(d, static_cast<PcKey>(letter_key(static_cast<unsigned char>(final - 'a' + 'A'))), modifier_shift);
        return;
    }
    // Letter finals carry 1 or nothing as first number; anything else is a
    // report (a cursor position, say), not a key.
    if (first > 1) return;
    const int key = letter_key(final);
    if (key >= 0) push_pc_key(d, static_cast<PcKey>(key), modifiers);
}

void finish_ss3(KeyDecoder& d, unsigned char final) {
    d.state = DecoderState::ground;
    if (d.pasting) return;
    // Digits before the final are a modifier in old xterm forms: ESC O 5 A.
    int parameter = 0;
    for (int i = 0; i < d.sequence_length; ++i)
        if (parameter < 1000) parameter = parameter * 10 + (d.sequence[i] - '0');
    const int bits = modifier_bits(parameter);
    const int key = letter_key(final);
    if (key >= 0) {
        push_pc_key(d, static_cast<PcKey>(key), bits);
        return;
    }
    if (final >= 'a' && final <= 'd') {  // rxvt: Ctrl with an arrow
        push_pc_key(d, static_cast<PcKey>(letter_key(static_cast<unsigned char>(final - 'a' + 'A'))),
                    bits | modifier_ctrl);
        return;
    }
    if (d.alt) return;
    // The keypad in application mode.
    if (final >= 'p' && final <= 'y') {
        push_key(d, plain_key(static_cast<std::uint8_t>('0' + (final - 'p'))));
        return;
    }
    switch (final) {
        case 'M': push_key(d, plain_key(13)); break;
        case 'j': push_key(d, plain_key('*')); break;
        case 'k': push_key(d, plain_key('+')); break;
        case 'l': push_key(d, plain_key(',')); break;
        case 'm': push_key(d, plain_key('-')); break;
        case 'n': push_key(d, plain_key('.')); break;
        case 'o': push_key(d, plain_key('/')); break;
        case 'X': push_key(d, plain_key('=')); break;
        default: break;
    }
}

void start_sequence(KeyDecoder& d, DecoderState state, bool alt) {
    d.state = state;
    d.alt = alt;
    d.sequence_length = 0;
    d.sequence_overflowed = false;
}

void keep(KeyDecoder& d, unsigned char c) {
    if (d.sequence_length < KeyDecoder::sequence_capacity)
        d.sequence[d.sequence_length++] = c;
    else
        d.sequence_overflowed = true;
}

// Whether a PC keyboard sends this scan code as an extended key: the codes
// that the terminal sequences above stand for, and no other.
bool known_scan_code(unsigned char code) {
    if (code == 0) return false;
    if (code == scan_shift_tab || code == scan_alt_backspace || code == scan_alt_enter) return true;
    for (char32_t c = U'0'; c <= U'z'; ++c)  // Alt with a letter or a digit
        if (alt_character_scan_code(c) == code) return true;
    for (int key = key_f1; key <= key_centre; ++key)
        for (int modifier = pc_alone; modifier <= pc_alt; ++modifier)
            if (pc_key_scan_code(static_cast<PcKey>(key), static_cast<PcModifier>(modifier)) == code) return true;
    return false;
}

// A byte of the typed text in the ground state, not part of any sequence.
void ground_byte(KeyDecoder& d, unsigned char c) {
    // CR LF is one line end only when nothing came between them.
    const bool after_cr = d.paste_after_cr;
    d.paste_after_cr = false;
    if (c == 0x1B) {
        start_sequence(d, DecoderState::escape, false);
        return;
    }
    if (c >= 0x80 && d.settings.charset == Charset::cp437) {
        push_key(d, plain_key(c));  // a code page 437 character as it stands
        return;
    }
    if (c == 0 && d.settings.doorway && !d.pasting) {
        d.state = DecoderState::doorway;
        return;
    }
    if (c >= 0xC2 && c <= 0xF4) {
        start_sequence(d, DecoderState::utf8, false);
        d.utf8_remaining = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        keep(d, c);
        return;
    }
    if (c >= 0x80) return;  // not the start of a UTF-8 character
    if (d.pasting) {
        // Pasted text is text, by the rule every backend shares.
        bool cr = after_cr;
        const KeyEvent key = pasted_key(c, cr);
        d.paste_after_cr = cr;
        if (key.kind != KeyKind::None) push_key(d, key);
        return;
    }
    if (c == 0x7F || c == 0x08) {
        push_key(d, plain_key(8));
    } else if (c == 0x03) {
        push_kind(d, InputKind::break_request);
    } else if (c != 0) {
        push_key(d, plain_key(c));
    }
}

// Returns true when the byte does not continue the character, which is then
// dropped, and the byte must start afresh.
bool utf8_byte(KeyDecoder& d, unsigned char c) {
    const unsigned char lead = d.sequence[0];
    // The second byte has a narrower range after some lead bytes (no overlong
    // forms, no surrogates, nothing past U+10FFFF).
    unsigned char low = 0x80, high = 0xBF;
    if (d.sequence_length == 1) {
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    }
    if (c < low || c > high) {
        d.state = DecoderState::ground;
        return true;
    }
    keep(d, c);
    if (--d.utf8_remaining > 0) return false;
    const int length = d.sequence_length;
    char32_t value = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) value = (value << 6) | (d.sequence[i] & 0x3F);
    d.state = DecoderState::ground;
    if (d.alt)
        push_alt_character(d, value);
    else
        push_text(d, value);
    return false;
}

// The functions below handle one byte in their state. Those that return
// bool return true when the byte ended what was under way without belonging
// to it and must be handled again from the new state.

// After ESC: a sequence's introducer, an Alt key, or Esc and a control key.
bool escape_byte(KeyDecoder& d, unsigned char c) {
    if (c == '[') {
        start_sequence(d, DecoderState::csi, false);
    } else if (c == 'O') {
        start_sequence(d, DecoderState::ss3, false);
    } else if (c == 0x1B) {
        d.state = DecoderState::escape_escape;
    } else if (c == 'P' || c == 'X' || c == ']' || c == '^' || c == '_') {
        // DCS, SOS, OSC, PM and APC: strings such as the terminal's answers,
        // never keys. So ESC P and ESC X are not Alt-Shift-P and Alt-Shift-X.
        d.state = DecoderState::control_string;
    } else if (c >= 0x80 && d.settings.charset == Charset::cp437) {
        d.state = DecoderState::ground;  // Alt with a character beyond ASCII: no PC key
    } else if (c >= 0xC2 && c <= 0xF4) {
        start_sequence(d, DecoderState::utf8, true);
        d.utf8_remaining = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        keep(d, c);
    } else {
        d.state = DecoderState::ground;
        if (d.pasting) return true;  // an Esc inside pasted text is dropped
        if (c > 0x20 && c < 0x7F) {
            push_alt_character(d, c);
        } else if (c == 0x7F || c == 0x08) {
            push_key(d, extended_key(scan_alt_backspace));
        } else if (c == 0x0D) {
            push_key(d, extended_key(scan_alt_enter));
        } else if (c < 0x20) {
            // Esc and then a control key, too quick to be told apart.
            push_key(d, plain_key(27));
            return true;
        }
    }
    return false;
}

// After ESC ESC: Alt with a sequence, or the first Esc was a key of its own.
bool escape_escape_byte(KeyDecoder& d, unsigned char c) {
    if (c == '[') {
        start_sequence(d, DecoderState::csi, true);
        return false;
    }
    if (c == 'O') {
        start_sequence(d, DecoderState::ss3, true);
        return false;
    }
    if (!d.pasting) push_key(d, plain_key(27));
    d.state = DecoderState::escape;
    return true;
}

// Whether the CSI sequence kept so far is digits only.
bool sequence_is_digits(const KeyDecoder& d) {
    if (d.sequence_length == 0) return false;
    for (int i = 0; i < d.sequence_length; ++i)
        if (d.sequence[i] < '0' || d.sequence[i] > '9') return false;
    return true;
}

// After ESC [: parameter and intermediate bytes up to the final byte.
bool csi_byte(KeyDecoder& d, unsigned char c) {
    if (c >= 0x40 && c <= 0x7E) {
        if (d.sequence_length == 0 && c == '[') {
            d.state = DecoderState::linux_function;
        } else if (d.sequence_length == 0 && c == 'M') {
            d.state = DecoderState::mouse;
            d.utf8_remaining = 3;
        } else {
            finish_csi(d, c);
        }
        return false;
    }
    // rxvt ends Shift with a numbered key in '$', which is an intermediate
    // byte elsewhere; a '$' after plain digits ends it.
    if (c == '$' && sequence_is_digits(d)) {
        finish_csi(d, c);
        return false;
    }
    if (c >= 0x20 && c <= 0x3F) {
        keep(d, c);
        return false;
    }
    d.state = DecoderState::ground;  // broken sequence: swallowed
    return true;
}

// After ESC O: an old-style modifier digit or two, then the final byte.
bool ss3_byte(KeyDecoder& d, unsigned char c) {
    if (c >= '0' && c <= '9' && d.sequence_length < ss3_modifier_digits) {
        keep(d, c);
        return false;
    }
    if (c >= 0x40 && c <= 0x7E) {
        finish_ss3(d, c);
        return false;
    }
    d.state = DecoderState::ground;
    return true;
}

// After ESC [ [: the Linux console's F1-F5 are A-E.
bool linux_function_byte(KeyDecoder& d, unsigned char c) {
    d.state = DecoderState::ground;
    if (c >= 'A' && c <= 'E') {
        if (!d.pasting) push_pc_key(d, static_cast<PcKey>(key_f1 + (c - 'A')), 0);
        return false;
    }
    return c < 0x20 || c > 0x7E;
}

// The three bytes of an old-style mouse report: swallowed.
void mouse_byte(KeyDecoder& d) {
    if (--d.utf8_remaining == 0) d.state = DecoderState::ground;
}

// Inside a control string: everything up to BEL or ESC.
void control_string_byte(KeyDecoder& d, unsigned char c) {
    if (c == 0x07) d.state = DecoderState::ground;
    else if (c == 0x1B) d.state = DecoderState::control_string_escape;
}

// After ESC inside a control string: a backslash completes the string
// terminator; anything else starts a new escape.
bool control_string_escape_byte(KeyDecoder& d, unsigned char c) {
    if (c == '\\') {
        d.state = DecoderState::ground;
        return false;
    }
    d.state = DecoderState::escape;
    return true;
}

// After NUL in doorway mode: the scan code of an extended key, or a code no
// PC key sends, which is swallowed with its NUL.
void doorway_byte(KeyDecoder& d, unsigned char c) {
    d.state = DecoderState::ground;
    if (known_scan_code(c)) push_key(d, extended_key(c));
}

// Handles one byte in the state under way; true when it must be handled again.
bool step(KeyDecoder& d, unsigned char c) {
    switch (d.state) {
        case DecoderState::ground: ground_byte(d, c); return false;
        case DecoderState::escape: return escape_byte(d, c);
        case DecoderState::escape_escape: return escape_escape_byte(d, c);
        case DecoderState::csi: return csi_byte(d, c);
        case DecoderState::ss3: return ss3_byte(d, c);
        case DecoderState::linux_function: return linux_function_byte(d, c);
        case DecoderState::mouse: mouse_byte(d); return false;
        case DecoderState::control_string: control_string_byte(d, c); return false;
        case DecoderState::control_string_escape: return control_string_escape_byte(d, c);
        case DecoderState::utf8: return utf8_byte(d, c);
        case DecoderState::doorway: doorway_byte(d, c); return false;
    }
    return false;
}

}  // namespace

void reset_decoder(KeyDecoder& decoder) {
    const DecoderSettings settings = decoder.settings;
    decoder = KeyDecoder{};
    decoder.settings = settings;
}

int decode_bytes(KeyDecoder& d, const unsigned char* bytes, int count, std::int64_t now_ms) {
    int used = 0;
    // Each byte yields at most three events; keep room for them.
    while (used < count && d.queue_count <= KeyDecoder::queue_capacity - 3) {
        const unsigned char c = bytes[used++];
        // A byte handed back starts afresh from a simpler state; the chain
        // is at most three states long.
        for (int round = 0; round < 4 && step(d, c); ++round) {
        }
        d.last_byte_ms = now_ms;
    }
    return used;
}

int decoder_wait_ms(const KeyDecoder& d, std::int64_t now_ms) {
    int wait = -1;
    // A NUL alone is no key, so the scan code after it may take its time
    // (a board's line may part the two).
    if (d.state != DecoderState::ground && d.state != DecoderState::doorway)
        wait = escape_wait_ms;
    else if (d.pasting)
        wait = paste_idle_ms;
    if (wait < 0) return -1;
    const std::int64_t left = d.last_byte_ms + wait - now_ms;
    return left <= 0 ? 0 : left > wait ? wait : static_cast<int>(left);
}

void decode_timeout(KeyDecoder& d, std::int64_t now_ms) {
    if (decoder_wait_ms(d, now_ms) != 0) return;
    if (d.queue_count > KeyDecoder::queue_capacity - 3) return;  // take events first
    switch (d.state) {
        case DecoderState::ground:
            d.pasting = false;  // the paste's end mark was lost
            return;
        case DecoderState::escape:
            if (!d.pasting) push_key(d, plain_key(27));
            break;
        case DecoderState::escape_escape:
            if (!d.pasting) {
                push_key(d, plain_key(27));
                push_key(d, plain_key(27));
            }
            break;
        case DecoderState::ss3:
            // ESC O alone is Alt with the letter O.
            if (d.sequence_length == 0 && !d.alt && !d.pasting) push_alt_character(d, 'O');
            break;
        default:
            break;  // an unfinished sequence or character is dropped
    }
    d.state = DecoderState::ground;
}

bool take_input(KeyDecoder& d, InputEvent& event) {
    if (d.queue_count == 0) return false;
    event = d.queue[d.queue_head];
    d.queue_head = (d.queue_head + 1) % KeyDecoder::queue_capacity;
    --d.queue_count;
    return true;
}
