// The key decoder: the bytes a terminal sends, one at a time, as PC key
// presses and requests. Its own file as the one place that knows how
// terminals send keys (their tables are key_decoder_tables.cpp's); pure
// code, so that every terminal's sequences are tested without one. A state
// machine: step() hands each byte to the function of the state under way,
// and a byte that ends a state without belonging to it is handed back and
// handled again from the state it left. The states, in DecoderState's order:
//
//   Ground               typed text: a character is its key (UTF-8 or code
//                        page 437), Ctrl-C the break request (in a paste
//                        too); ESC opens Escape, a UTF-8 lead byte Utf8, NUL
//                        in doorway mode Doorway. Between the paste marks,
//                        text is pasted.
//   Escape               after ESC: [ opens Csi, O Ss3, ESC EscapeEscape,
//                        P X ] ^ _ ControlString; a character is Alt with it;
//                        nothing more for escape_wait_ms is the Esc key.
//   EscapeEscape         after ESC ESC: [ or O opens Csi or Ss3 with Alt;
//                        more ESCs are swallowed; anything else is handed back.
//   Csi                  after ESC [: parameters up to the final byte, then a
//                        key, a terminal's answer or a paste mark; [ at once
//                        opens LinuxFunction, M at once Mouse.
//   Ss3                  after ESC O: modifier digits and a final (cursor
//                        keys, F1-F4, the keypad); alone it is Alt-O.
//   LinuxFunction        after ESC [ [: A-E are F1-F5.
//   Mouse                after ESC [ M: a report's three bytes, swallowed.
//   ControlString        DCS, SOS, OSC, PM or APC: swallowed up to BEL or ESC.
//   ControlStringEscape  ESC in a control string: \ ends it, else Escape.
//                        In these three, Ctrl-C ends what is under way and
//                        is the break request.
//   Utf8                 a character's continuation bytes; a wrong one
//                        drops the character and is handed back.
//   Doorway              after NUL in doorway mode: a scan code a PC key
//                        sends is that extended key, any other swallowed.
//
// Every state but Ground ends after escape_wait_ms without a byte, and a
// paste whose end mark never comes after paste_idle_ms (decode_timeout).
#include "key_decoder.h"

#include "cp437.h"
#include "key_decoder_tables.h"
#include "pc_keys.h"

namespace {

void push(KeyDecoder& d, InputEvent event) {
    if (d.queue_count == KeyDecoder::queue_capacity) return;  // decode_bytes keeps room
    d.queue[(d.queue_head + d.queue_count) % KeyDecoder::queue_capacity] = event;
    ++d.queue_count;
}

void push_key(KeyDecoder& d, KeyEvent key) {
    if (key.code == 0) return;
    InputEvent event;
    event.kind = InputKind::Key;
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
    PcModifier modifier = PcModifier::Alone;
    if (bits & (modifier_alt | modifier_meta))
        modifier = PcModifier::Alt;
    else if (bits & modifier_ctrl)
        modifier = PcModifier::Ctrl;
    else if (bits & modifier_shift)
        modifier = PcModifier::Shift;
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

void push_ctrl_character(KeyDecoder& d, int code) {
    if (code >= 'A' && code <= 'Z') code += 'a' - 'A';
    const CtrlCharacter* row = ctrl_character(code);
    if (row && row->kind != InputKind::Key)
        push_kind(d, row->kind);
    else if (row)
        push_key(d, plain_key(row->key));
    else if (code >= 'a' && code <= 'z')
        push_key(d, plain_key(static_cast<std::uint8_t>(code - 'a' + 1)));
}

// A key given as a character code with modifiers: the kitty protocol's
// CSI code ; modifiers u and xterm's CSI 27 ; modifiers ; code ~.
void push_coded_key(KeyDecoder& d, int code, int bits) {
    if (d.alt) bits |= modifier_alt;
    if (const KittyKeypadKey* keypad = kitty_keypad_key(code)) {
        if (keypad->text == 0) return push_pc_key(d, keypad->key, bits);
        code = keypad->text;
    }
    if (code >= kitty_private_first && code <= kitty_private_last) return;  // keys the PC lacks
    if (bits & (modifier_super | modifier_hyper)) return;
    const bool alt = bits & (modifier_alt | modifier_meta);
    const bool ctrl = bits & modifier_ctrl;
    if (ctrl && !alt) return push_ctrl_character(d, code);
    if (alt) {
        if (!ctrl && code < 0x80) push_alt_character(d, static_cast<char32_t>(code));
        return;
    }
    const bool shift = bits & modifier_shift;
    if (code == 9 && shift) return push_key(d, extended_key(ScanCode::ShiftTab));
    if (const EditingCode* editing = editing_code(code)) return push_key(d, plain_key(editing->key));
    if (code < 0x20 || code > 0x10FFFF) return;
    if (shift && code >= 'a' && code <= 'z') code -= 'a' - 'A';
    push_text(d, static_cast<char32_t>(code));
}

// Pushes the key of a final letter, if it names one; false if not.
bool push_letter_key(KeyDecoder& d, unsigned char final, int bits) {
    const LetterKey* row = letter_key(final);
    if (row) push_pc_key(d, row->key, bits);
    return row != nullptr;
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

// A CSI sequence without a marker or intermediate bytes: a key, or the
// start of a paste.
void push_csi_key(KeyDecoder& d, const CsiParameters& p, unsigned char final) {
    const int first = p.values[0];
    const int modifiers = modifier_bits(p.values[1]);
    if (final == '~' && first == 200) {
        d.pasting = true;
        d.paste_after_cr = false;
        return;
    }
    if (final == '~' && first == 27) return push_coded_key(d, p.values[2], modifiers);
    if (const TildeFinal* tilde = tilde_final(final)) {
        const TildeKey* row = tilde_key(first);
        if (row) push_pc_key(d, row->key, modifiers | tilde->bits | (row->shift ? modifier_shift : 0));
        return;
    }
    if (final == 'u') return push_coded_key(d, first, modifiers);
    if (final == 'Z') {  // Shift-Tab
        if (!d.alt) push_key(d, extended_key(ScanCode::ShiftTab));
        return;
    }
    if (final >= 'a' && final <= 'd' && p.count == 0) {  // rxvt: Shift with an arrow
        push_letter_key(d, static_cast<unsigned char>(final - 'a' + 'A'), modifier_shift);
        return;
    }
    // Letter finals carry 1 or nothing as first number; anything else is a
    // report (a cursor position, say), not a key.
    if (first <= 1) push_letter_key(d, final, modifiers);
}

void finish_csi(KeyDecoder& d, unsigned char final) {
    d.state = DecoderState::Ground;
    if (d.sequence_overflowed) return;
    const CsiParameters p = parse_parameters(d);
    if (d.pasting) {
        // Pasted text never acts as keys: of its sequences only the paste's
        // end mark counts.
        if (final == '~' && p.values[0] == 201 && p.marker == 0 && !p.intermediate) d.pasting = false;
        return;
    }
    if (p.marker == '?') {
        if (final == 'u') push_kind(d, InputKind::KittyFlags, p.values[0]);
        if (final == 'c') push_kind(d, InputKind::DeviceAttributes);
        return;
    }
    if (p.marker == 0 && !p.intermediate) push_csi_key(d, p, final);
}

void finish_ss3(KeyDecoder& d, unsigned char final) {
    d.state = DecoderState::Ground;
    if (d.pasting) return;
    // Digits before the final are a modifier in old xterm forms: ESC O 5 A.
    int parameter = 0;
    for (int i = 0; i < d.sequence_length; ++i)
        if (parameter < 1000) parameter = parameter * 10 + (d.sequence[i] - '0');
    const int bits = modifier_bits(parameter);
    if (push_letter_key(d, final, bits)) return;
    if (final >= 'a' && final <= 'd') {  // rxvt: Ctrl with an arrow
        push_letter_key(d, static_cast<unsigned char>(final - 'a' + 'A'), bits | modifier_ctrl);
        return;
    }
    if (d.alt) return;
    if (const Ss3KeypadKey* keypad = ss3_keypad_key(final)) push_key(d, plain_key(keypad->text));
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
    if (code == scan_byte(ScanCode::ShiftTab) || code == scan_byte(ScanCode::AltBackspace) ||
        code == scan_byte(ScanCode::AltEnter))
        return true;
    for (char32_t c = U'0'; c <= U'z'; ++c)  // Alt with a letter or a digit
        if (alt_character_scan_code(c) == code) return true;
    for (int key = 0; key < pc_key_count; ++key)
        for (int modifier = 0; modifier < pc_modifier_count; ++modifier)
            if (pc_key_scan_code(static_cast<PcKey>(key), static_cast<PcModifier>(modifier)) == code) return true;
    return false;
}

// A byte of the typed text in the ground state, not part of any sequence.
void ground_byte(KeyDecoder& d, unsigned char c) {
    // CR LF is one line end only when nothing came between them.
    const bool after_cr = d.paste_after_cr;
    d.paste_after_cr = false;
    if (c == 0x1B) {
        start_sequence(d, DecoderState::Escape, false);
        return;
    }
    if (c >= 0x80 && d.settings.charset == Charset::Cp437) {
        push_key(d, plain_key(c));  // a code page 437 character as it stands
        return;
    }
    if (c == 0 && d.settings.doorway && !d.pasting) {
        d.state = DecoderState::Doorway;
        return;
    }
    if (c >= 0xC2 && c <= 0xF4) {
        start_sequence(d, DecoderState::Utf8, false);
        d.utf8_remaining = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        keep(d, c);
        return;
    }
    if (c >= 0x80) return;  // not the start of a UTF-8 character
    // Ctrl-C is the break request at once, in a paste too, as the tty's
    // signal is where it is one: where Ctrl-C arrives as a byte, a paste
    // whose end mark never came must not swallow it or hold it back.
    if (c == 0x03) {
        push_kind(d, InputKind::BreakRequest);
        return;
    }
    if (d.pasting) {
        // Pasted text is text, by the rule every backend shares.
        bool cr = after_cr;
        const KeyEvent key = pasted_key(c, cr);
        d.paste_after_cr = cr;
        if (key.kind != KeyKind::None) push_key(d, key);
        return;
    }
    if (c == 0x7F || c == 0x08) {
        push_key(d, plain_key(key_backspace));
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
        d.state = DecoderState::Ground;
        return true;
    }
    keep(d, c);
    if (--d.utf8_remaining > 0) return false;
    const int length = d.sequence_length;
    char32_t value = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) value = (value << 6) | (d.sequence[i] & 0x3F);
    d.state = DecoderState::Ground;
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
        start_sequence(d, DecoderState::Csi, false);
    } else if (c == 'O') {
        start_sequence(d, DecoderState::Ss3, false);
    } else if (c == 0x1B) {
        d.state = DecoderState::EscapeEscape;
    } else if (c == 'P' || c == 'X' || c == ']' || c == '^' || c == '_') {
        // DCS, SOS, OSC, PM and APC: strings such as the terminal's answers,
        // never keys. So ESC P and ESC X are not Alt-Shift-P and Alt-Shift-X.
        d.state = DecoderState::ControlString;
    } else if (c >= 0x80 && d.settings.charset == Charset::Cp437) {
        d.state = DecoderState::Ground;  // Alt with a character beyond ASCII: no PC key
    } else if (c >= 0xC2 && c <= 0xF4) {
        start_sequence(d, DecoderState::Utf8, true);
        d.utf8_remaining = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        keep(d, c);
    } else {
        d.state = DecoderState::Ground;
        if (d.pasting) return true;  // an Esc inside pasted text is dropped
        if (c > 0x20 && c < 0x7F) {
            push_alt_character(d, c);
        } else if (c == 0x7F || c == 0x08) {
            push_key(d, extended_key(ScanCode::AltBackspace));
        } else if (c == 0x0D) {
            push_key(d, extended_key(ScanCode::AltEnter));
        } else if (c < 0x20) {
            // Esc and then a control key, too quick to be told apart.
            push_key(d, plain_key(key_escape));
            return true;
        }
    }
    return false;
}

// After ESC ESC: Alt with a sequence, or Alt-Esc, which the PC lacks and is
// swallowed. Further ESCs belong to the same run, so that a flood of them
// (a terminal's odd answer) gives no Esc key however many come; the byte
// after the run starts afresh.
bool escape_escape_byte(KeyDecoder& d, unsigned char c) {
    if (c == '[') {
        start_sequence(d, DecoderState::Csi, true);
        return false;
    }
    if (c == 'O') {
        start_sequence(d, DecoderState::Ss3, true);
        return false;
    }
    if (c == 0x1B) return false;
    d.state = DecoderState::Ground;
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
            d.state = DecoderState::LinuxFunction;
        } else if (d.sequence_length == 0 && c == 'M') {
            d.state = DecoderState::Mouse;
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
    d.state = DecoderState::Ground;  // broken sequence: swallowed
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
    d.state = DecoderState::Ground;
    return true;
}

// After ESC [ [: the Linux console's F1-F5 are A-E.
bool linux_function_byte(KeyDecoder& d, unsigned char c) {
    d.state = DecoderState::Ground;
    if (c >= 'A' && c <= 'E') {
        if (!d.pasting) push_pc_key(d, static_cast<PcKey>(static_cast<int>(PcKey::F1) + (c - 'A')), 0);
        return false;
    }
    return c < 0x20 || c > 0x7E;
}

// Ctrl-C ends a string or a mouse report under way, which is dropped, and
// is handed back to be the break request at once, as in typed text and in
// a paste: where it arrives as a byte, no unfinished string may swallow it.
bool ends_in_break(KeyDecoder& d, unsigned char c) {
    if (c != 0x03) return false;
    d.state = DecoderState::Ground;
    return true;
}

// The three bytes of an old-style mouse report: swallowed.
bool mouse_byte(KeyDecoder& d, unsigned char c) {
    if (ends_in_break(d, c)) return true;
    if (--d.utf8_remaining == 0) d.state = DecoderState::Ground;
    return false;
}

// Inside a control string: everything up to BEL or ESC.
bool control_string_byte(KeyDecoder& d, unsigned char c) {
    if (ends_in_break(d, c)) return true;
    if (c == 0x07)
        d.state = DecoderState::Ground;
    else if (c == 0x1B)
        d.state = DecoderState::ControlStringEscape;
    return false;
}

// After ESC inside a control string: a backslash completes the string
// terminator; anything else starts a new escape.
bool control_string_escape_byte(KeyDecoder& d, unsigned char c) {
    if (ends_in_break(d, c)) return true;
    if (c == '\\') {
        d.state = DecoderState::Ground;
        return false;
    }
    d.state = DecoderState::Escape;
    return true;
}

// After NUL in doorway mode: the scan code of an extended key, or a code no
// PC key sends, which is swallowed with its NUL.
void doorway_byte(KeyDecoder& d, unsigned char c) {
    d.state = DecoderState::Ground;
    if (known_scan_code(c)) push_key(d, extended_key(c));
}

// Handles one byte in the state under way; true when it must be handled again.
bool step(KeyDecoder& d, unsigned char c) {
    switch (d.state) {
        case DecoderState::Ground: ground_byte(d, c); return false;
        case DecoderState::Escape: return escape_byte(d, c);
        case DecoderState::EscapeEscape: return escape_escape_byte(d, c);
        case DecoderState::Csi: return csi_byte(d, c);
        case DecoderState::Ss3: return ss3_byte(d, c);
        case DecoderState::LinuxFunction: return linux_function_byte(d, c);
        case DecoderState::Mouse: return mouse_byte(d, c);
        case DecoderState::ControlString: return control_string_byte(d, c);
        case DecoderState::ControlStringEscape: return control_string_escape_byte(d, c);
        case DecoderState::Utf8: return utf8_byte(d, c);
        case DecoderState::Doorway: doorway_byte(d, c); return false;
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
    // A doorway NUL waits for its scan code as an ESC for what follows it:
    // a key typed later is a key of its own, not the NUL's scan code.
    if (d.state != DecoderState::Ground)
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
        case DecoderState::Ground:
            d.pasting = false;  // the paste's end mark was lost
            return;
        case DecoderState::Escape:
            if (!d.pasting) push_key(d, plain_key(key_escape));
            break;
        case DecoderState::Ss3:
            // ESC O alone is Alt with the letter O.
            if (d.sequence_length == 0 && !d.alt && !d.pasting) push_alt_character(d, 'O');
            break;
        default: break;  // an unfinished sequence or character is dropped
    }
    d.state = DecoderState::Ground;
}

bool take_input(KeyDecoder& d, InputEvent& event) {
    if (d.queue_count == 0) return false;
    event = d.queue[d.queue_head];
    d.queue_head = (d.queue_head + 1) % KeyDecoder::queue_capacity;
    --d.queue_count;
    return true;
}
