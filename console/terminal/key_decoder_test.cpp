// The key decoder against the bytes real terminals send: a table of every
// terminal's keys, decoded in one read and split across reads; the Esc wait;
// bracketed paste; a full queue; the doorway mode's table and its lone NUL;
// and the UTF-8 mode, where NUL is no prefix.
#include "key_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace {

// One decoded event as a short text, so that a failing case reads plainly.
std::string describe(const InputEvent& e) {
    // The longest text is "kitty " with an int, at most 6 + 11 characters and the closing NUL, so
    // 32 bytes hold it; snprintf would cut anything longer rather than overrun.
    char text[32];
    switch (e.kind) {
        case InputKind::Key:
            // Plain and extended keys keep separate words because their codes overlap: 0x48 is
            // "plain 48" for the letter H but "ext 48" for Up.
            std::snprintf(text, sizeof text, "%s %02X", e.key.kind == KeyKind::Plain ? "plain" : "ext", e.key.code);
            return text;
        case InputKind::BreakRequest: return "break";
        case InputKind::SuspendRequest: return "suspend";
        case InputKind::QuitRequest: return "quit";
        case InputKind::KittyFlags: std::snprintf(text, sizeof text, "kitty %d", e.value); return text;
        case InputKind::DeviceAttributes: return "attributes";
    }
    // Reached only by a kind that none of the cases names; no expected list holds "?", so such an
    // event fails its test instead of passing unseen.
    return "?";
}

// Expected keys go through describe() just as decoded ones do, so both sides share one spelling:
// P(13) is "plain 0D". Changing the format there needs no change in the tables.
std::string P(unsigned char c) { return describe({InputKind::Key, plain_key(c), 0}); }
// Takes the PC scan code, not a character: E(0x44) is "ext 44", the F10 key, while P(0x44) would
// be the letter D.
std::string E(unsigned char scan) { return describe({InputKind::Key, extended_key(scan), 0}); }

// Appends without clearing `out`, so repeated calls build one list in the order of the events. It
// empties the queue, which is what lets decode_bytes take more after it had stopped.
void drain(KeyDecoder& d, std::vector<std::string>& out) {
    InputEvent e;
    while (take_input(d, e)) out.push_back(describe(e));
}

// Feeds bytes in pieces of the given size, one millisecond apart, then lets
// time run out; returns every event.
std::vector<std::string> decode(const std::string& bytes, int piece = 1 << 20, DecoderSettings settings = {}) {
    // A new decoder for each call, so nothing left unfinished by one case can reach the next.
    KeyDecoder d;
    // Set before the first byte, since the charset and the doorway mode decide how that byte is
    // read.
    d.settings = settings;
    std::vector<std::string> out;
    // The clock is only a number handed to the decoder, so no test sleeps or depends on the
    // machine's speed.
    std::int64_t now = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        // The last piece may be shorter: 5 bytes in pairs go as 2, 2 and 1. The template argument
        // is spelled out because `piece` is an int and the remainder a size_t. `piece` must be
        // above zero, or `at` would never move.
        const int length = static_cast<int>(std::min<std::size_t>(piece, bytes.size() - at));
        int done = 0;
        // decode_bytes may take fewer bytes than it is offered when its queue fills. The rest is
        // offered again at the same time, after a drain has made room; without that drain inside
        // the loop a long input would never finish.
        while (done < length) {
            done +=
                decode_bytes(d, reinterpret_cast<const unsigned char*>(bytes.data()) + at + done, length - done, now);
            drain(d, out);
        }
        at += length;
        // Moves on one millisecond per piece, not per byte, so the gap between reads stays far
        // below the Esc wait even when a sequence of over 100 bytes comes singly.
        ++now;
    }
    // Settles what the bytes alone leave open. ESC O could still become an SS3 key such as ESC O
    // A, so Alt-O can only be told once nothing more has followed.
    decode_timeout(d, now + 10000);
    // Drained once more because running out of time can itself produce a key, as a lone ESC does.
    drain(d, out);
    return out;
}

// One row of a table. The events must match exactly in number and order, and an empty list means
// that the bytes are swallowed without a key.
struct KeyCase {
    // This and `key` are labels for the failure message only; they do not select any decoder
    // setting.
    const char* terminal;
    const char* key;
    // A std::string because input may hold NUL. One built from a bare literal ends at the first
    // NUL, so rows with a NUL give the length or a count.
    std::string bytes;
    std::vector<std::string> events;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// KeyCase. Without it a failing parameter would be printed as raw bytes instead of its label.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.terminal << " " << c.key; }

// clang-format off
const std::vector<KeyCase> key_cases = {
    // xterm, VTE (GNOME Terminal and friends), alacritty: CSI and SS3 forms.
    {"xterm", "Up", "\x1b[A", {E(0x48)}},
    {"xterm", "Down", "\x1b[B", {E(0x50)}},
    {"xterm", "Right", "\x1b[C", {E(0x4D)}},
    {"xterm", "Left", "\x1b[D", {E(0x4B)}},
    {"xterm", "Up in cursor-key application mode", "\x1bOA", {E(0x48)}},
    {"xterm", "Down in cursor-key application mode", "\x1bOB", {E(0x50)}},
    {"xterm", "Home", "\x1b[H", {E(0x47)}},
    {"xterm", "End", "\x1b[F", {E(0x4F)}},
    {"xterm", "Home in application mode", "\x1bOH", {E(0x47)}},
    {"xterm", "End in application mode", "\x1bOF", {E(0x4F)}},
    {"xterm", "Insert", "\x1b[2~", {E(0x52)}},
    {"xterm", "Delete", "\x1b[3~", {E(0x53)}},
    {"xterm", "PgUp", "\x1b[5~", {E(0x49)}},
    {"xterm", "PgDn", "\x1b[6~", {E(0x51)}},
    {"xterm", "F1", "\x1bOP", {E(0x3B)}},
    {"xterm", "F2", "\x1bOQ", {E(0x3C)}},
    {"xterm", "F3", "\x1bOR", {E(0x3D)}},
    {"xterm", "F4", "\x1bOS", {E(0x3E)}},
    {"xterm", "F5", "\x1b[15~", {E(0x3F)}},
    {"xterm", "F6", "\x1b[17~", {E(0x40)}},
    {"xterm", "F7", "\x1b[18~", {E(0x41)}},
    {"xterm", "F8", "\x1b[19~", {E(0x42)}},
    {"xterm", "F9", "\x1b[20~", {E(0x43)}},
    {"xterm", "F10", "\x1b[21~", {E(0x44)}},
    {"xterm", "F11", "\x1b[23~", {E(0x85)}},
    {"xterm", "F12", "\x1b[24~", {E(0x86)}},
    {"xterm", "Shift-Up keeps Up", "\x1b[1;2A", {E(0x48)}},
    {"xterm", "Ctrl-Up", "\x1b[1;5A", {E(0x8D)}},
    {"xterm", "Alt-Down", "\x1b[1;3B", {E(0xA0)}},
    {"xterm", "Ctrl-Left", "\x1b[1;5D", {E(0x73)}},
    {"xterm", "Shift-F1", "\x1b[1;2P", {E(0x54)}},
    {"xterm", "Ctrl-F4", "\x1b[1;5S", {E(0x61)}},
    {"xterm", "Alt-F10", "\x1b[21;3~", {E(0x71)}},
    {"xterm", "Ctrl-F12", "\x1b[24;5~", {E(0x8A)}},
    {"xterm", "Ctrl-Delete", "\x1b[3;5~", {E(0x93)}},
    {"xterm", "Alt-Ctrl-Up counts as Alt", "\x1b[1;7A", {E(0x98)}},
    {"xterm", "Shift-Tab", "\x1b[Z", {E(0x0F)}},
    {"xterm", "Enter", "\r", {P(13)}},
    {"xterm", "Tab", "\t", {P(9)}},
    {"xterm", "Backspace as DEL", "\x7f", {P(8)}},
    {"xterm", "Backspace as BS", "\x08", {P(8)}},
    {"xterm", "Ctrl-A", "\x01", {P(1)}},
    {"xterm", "Ctrl-S", "\x13", {P(19)}},
    {"xterm", "Ctrl-C as a byte", "\x03", {"break"}},
    {"xterm", "Alt-x", "\x1bx", {E(0x2D)}},
    {"xterm", "Alt-Q (shifted)", "\x1bQ", {E(0x10)}},
    {"xterm", "Alt-1", "\x1b" "1", {E(0x78)}},
    {"xterm", "Alt-0", "\x1b" "0", {E(0x81)}},
    {"xterm", "Alt-O", "\x1bO", {E(0x18)}},
    {"xterm", "Alt with punctuation has no key", "\x1b,", {}},
    {"xterm", "Alt-Backspace", "\x1b\x7f", {E(0x0E)}},
    {"xterm", "Alt-Enter", "\x1b\r", {E(0x1C)}},
    {"xterm", "Esc then Ctrl-A", "\x1b\x01", {P(27), P(1)}},
    {"xterm", "Esc Esc is Alt-Esc, which the PC lacks", "\x1b\x1b", {}},
    {"xterm", "Esc Esc, then a letter", "\x1b\x1bx", {P('x')}},
    {"xterm", "a run of three Esc is no key", "\x1b\x1b\x1bq", {P('q')}},
    {"xterm", "Esc Esc, then Ctrl-A", "\x1b\x1b\x01", {P(1)}},
    {"xterm", "Alt-Up as Esc prefix", "\x1b\x1b[A", {E(0x98)}},
    {"xterm", "printable ASCII", "a Z~", {P('a'), P(' '), P('Z'), P('~')}},
    {"xterm", "keypad Enter in application mode", "\x1bOM", {P(13)}},
    {"xterm", "keypad 7 in application mode", "\x1bOw", {P('7')}},
    {"xterm", "keypad minus in application mode", "\x1bOm", {P('-')}},
    {"xterm", "keypad times and equals in application mode", "\x1bOj\x1bOX", {P('*'), P('=')}},
    {"xterm", "keypad 5 with Num Lock off", "\x1b[E", {E(0x4C)}},
    {"xterm", "modifyOtherKeys Ctrl-A", "\x1b[27;5;97~", {P(1)}},
    {"xterm", "modifyOtherKeys Alt-b", "\x1b[27;3;98~", {E(0x30)}},
    {"xterm", "old SS3 modifier form Ctrl-F1", "\x1bO5P", {E(0x5E)}},
    {"VTE", "Ctrl-Home", "\x1b[1;5H", {E(0x77)}},
    {"VTE", "Alt-End", "\x1b[1;3F", {E(0x9F)}},
    {"alacritty", "Shift-PgDn keeps PgDn", "\x1b[6;2~", {E(0x51)}},
    {"alacritty", "Ctrl-PgUp", "\x1b[5;5~", {E(0x84)}},
    // UTF-8 into code page 437.
    {"UTF-8", "e acute", "\xc3\xa9", {P(0x82)}},
    {"UTF-8", "pound sign", "\xc2\xa3", {P(0x9C)}},
    {"UTF-8", "box drawing", "\xe2\x95\x94", {P(0xC9)}},
    {"UTF-8", "Greek beta as sharp s", "\xce\xb2", {P(0xE1)}},
    {"UTF-8", "no-break space", "\xc2\xa0", {P(0xFF)}},
    {"UTF-8", "house", "\xe2\x8c\x82", {P(0x7F)}},
    {"UTF-8", "euro sign: not in the code page", "\xe2\x82\xac", {}},
    {"UTF-8", "emoji: not in the code page", "\xf0\x9f\x98\x80", {}},
    {"UTF-8", "smiley: its code is a control code", "\xe2\x98\xba", {}},
    {"UTF-8", "Alt with e acute has no key", "\x1b\xc3\xa9", {}},
    {"UTF-8", "stray continuation byte", "\x80" "a", {P('a')}},
    {"UTF-8", "cut character, then text", "\xc3(", {P('(')}},
    {"UTF-8", "overlong form", "\xe0\x80\x80" "b", {P('b')}},
    {"UTF-8", "surrogate", "\xed\xa0\x80" "c", {P('c')}},
    {"UTF-8", "invalid byte", "\xff" "d", {P('d')}},
    // kitty, in its disambiguation mode.
    {"kitty", "Esc", "\x1b[27u", {P(27)}},
    {"kitty", "Ctrl-C", "\x1b[99;5u", {"break"}},
    {"kitty", "Ctrl-C with Caps Lock", "\x1b[99;69u", {"break"}},
    {"kitty", "Ctrl-Shift-C", "\x1b[99;6u", {"break"}},
    {"kitty", "Ctrl-Z", "\x1b[122;5u", {"suspend"}},
    {"kitty", "Ctrl-backslash", "\x1b[92;5u", {"quit"}},
    {"kitty", "Ctrl-A", "\x1b[97;5u", {P(1)}},
    {"kitty", "Ctrl-D with Num Lock", "\x1b[100;133u", {P(4)}},
    {"kitty", "Alt-a", "\x1b[97;3u", {E(0x1E)}},
    {"kitty", "Alt-Shift-a", "\x1b[97;4u", {E(0x1E)}},
    {"kitty", "Alt-9", "\x1b[57;3u", {E(0x80)}},
    {"kitty", "Shift-Enter", "\x1b[13;2u", {P(13)}},
    {"kitty", "Shift-Tab", "\x1b[9;2u", {E(0x0F)}},
    {"kitty", "Shift-Backspace", "\x1b[127;2u", {P(8)}},
    {"kitty", "key with shifted alternative", "\x1b[97:65;5u", {P(1)}},
    {"kitty", "F3", "\x1b[13~", {E(0x3D)}},
    {"kitty", "Ctrl-F1", "\x1b[1;5P", {E(0x5E)}},
    {"kitty", "keypad Up", "\x1b[57419u", {E(0x48)}},
    {"kitty", "keypad 5 digit", "\x1b[57404u", {P('5')}},
    {"kitty", "keypad Enter", "\x1b[57414u", {P(13)}},
    {"kitty", "keypad Begin", "\x1b[57427u", {E(0x4C)}},
    {"kitty", "keypad divide and separator", "\x1b[57410u\x1b[57416u", {P('/'), P(',')}},
    {"kitty", "keypad Delete with Ctrl", "\x1b[57426;5u", {E(0x93)}},
    {"kitty", "Super-a belongs to the desktop", "\x1b[97;9u", {}},
    {"kitty", "a modifier key alone", "\x1b[57441;2u", {}},
    {"kitty", "F13 has no PC key", "\x1b[57376u", {}},
    {"kitty", "answer to the flags query", "\x1b[?1u", {"kitty 1"}},
    {"kitty", "answer with no flags", "\x1b[?0u", {"kitty 0"}},
    {"kitty", "device attributes", "\x1b[?62;22;52c", {"attributes"}},
    // rxvt and urxvt.
    {"rxvt", "F1", "\x1b[11~", {E(0x3B)}},
    {"rxvt", "F4", "\x1b[14~", {E(0x3E)}},
    {"rxvt", "Home", "\x1b[7~", {E(0x47)}},
    {"rxvt", "End", "\x1b[8~", {E(0x4F)}},
    {"rxvt", "Shift-Up", "\x1b[a", {E(0x48)}},
    {"rxvt", "Ctrl-Up", "\x1bOa", {E(0x8D)}},
    {"rxvt", "Ctrl-Right", "\x1bOc", {E(0x74)}},
    {"rxvt", "Shift-Insert", "\x1b[2$", {E(0x52)}},
    {"rxvt", "Ctrl-F1", "\x1b[11^", {E(0x5E)}},
    {"rxvt", "Ctrl-Shift-Home", "\x1b[7@", {E(0x77)}},
    {"rxvt", "Shift-F3", "\x1b[25~", {E(0x56)}},
    {"rxvt", "Shift-F10", "\x1b[34~", {E(0x5D)}},
    {"rxvt", "Shift-F4 and Shift-F5 either side of the gap", "\x1b[26~\x1b[28~", {E(0x57), E(0x58)}},
    {"rxvt", "Alt-Up", "\x1b\x1b[A", {E(0x98)}},
    {"rxvt", "Alt-F1", "\x1b\x1bOP", {E(0x68)}},
    // The Linux console.
    {"linux", "F1", "\x1b[[A", {E(0x3B)}},
    {"linux", "F5", "\x1b[[E", {E(0x3F)}},
    {"linux", "Home", "\x1b[1~", {E(0x47)}},
    {"linux", "End", "\x1b[4~", {E(0x4F)}},
    {"linux", "F10", "\x1b[21~", {E(0x44)}},
    {"linux", "cut F-key, then text", "\x1b[[Zq", {P('q')}},
    // tmux and screen.
    {"tmux", "Home", "\x1b[1~", {E(0x47)}},
    {"tmux", "Up", "\x1bOA", {E(0x48)}},
    {"tmux", "Ctrl-Right", "\x1b[1;5C", {E(0x74)}},
    {"tmux", "extended key Ctrl-F", "\x1b[102;5u", {P(6)}},
    {"screen", "F1", "\x1bOP", {E(0x3B)}},
    {"screen", "End", "\x1b[4~", {E(0x4F)}},
    // Sequences with no key, swallowed whole, and what follows them intact.
    {"any", "unknown numbered key", "\x1b[99~x", {P('x')}},
    {"any", "unknown final", "\x1b[5z" "y", {P('y')}},
    {"any", "private mode report", "\x1b[?1049h" "a", {P('a')}},
    {"any", "secondary device attributes", "\x1b[>0;276;0c" "b", {P('b')}},
    {"any", "cursor position report", "\x1b[12;40R" "c", {P('c')}},
    {"any", "focus in", "\x1b[I" "d", {P('d')}},
    {"any", "SGR mouse report", "\x1b[<0;10;20M" "e", {P('e')}},
    {"any", "old mouse report", "\x1b[M !!" "f", {P('f')}},
    {"any", "colour report ended by BEL", "\x1b]11;rgb:0000/0000/0000\x07" "g", {P('g')}},
    {"any", "colour report ended by ST", "\x1b]11;rgb:ffff/ffff/ffff\x1b\\" "h", {P('h')}},
    {"any", "sequence with an intermediate", "\x1b[1 q" "i", {P('i')}},
    {"any", "overlong sequence", "\x1b[" + std::string(100, '1') + "~j", {P('j')}},
    {"any", "sequence broken by a control code", "\x1b[1;\r", {P(13)}},
    {"any", "sequence broken by Esc", "\x1b[1\x1b[B", {E(0x50)}},
    {"any", "NUL", std::string(1, '\0') + "k", {P('k')}},
    {"any", "device control string (a DECRQSS answer)", "\x1bP1$r0m\x1b\\" "l", {P('l')}},
    {"any", "device control string ended by BEL", "\x1bP1$r0m\x07" "m", {P('m')}},
    {"any", "start of string", "\x1bXtext\x1b\\" "n", {P('n')}},
    {"any", "privacy message", "\x1b^text\x1b\\" "o", {P('o')}},
    {"any", "application program command", "\x1b_text\x1b\\" "p", {P('p')}},
    {"any", "ESC P alone is a string never ended", "\x1bP", {}},
    // Bracketed paste: the plain keys it holds.
    {"paste", "text and line ends", "\x1b[200~Hi\r\nyo\nz\x1b[201~", {P('H'), P('i'), P(13), P('y'), P('o'), P(13), P('z')}},
    {"paste", "UTF-8 inside", "\x1b[200~\xc3\xa9t\xc3\xa9\x1b[201~", {P(0x82), P('t'), P(0x82)}},
    {"paste", "control codes and Esc are dropped", "\x1b[200~a\x01\x7f\x1b" "b\x1b[201~", {P('a'), P('b')}},
    {"paste", "tab kept", "\x1b[200~\t\x1b[201~", {P(9)}},
    {"paste", "function key inside is dropped", "\x1b[200~\x1b[21~\x1b[201~", {}},
    {"paste", "cursor key inside is dropped", "\x1b[200~\x1b[Bxy\x1b[201~", {P('x'), P('y')}},
    {"paste", "SS3 and Alt forms inside are dropped", "\x1b[200~\x1bOA\x1b\x1b[A\x1b[[Aa\x1bOpb\x1b[201~", {P('a'), P('b')}},
    {"paste", "kitty keys inside are dropped", "\x1b[200~\x1b[99;5u\x1b[13u\x1b[201~", {}},
    {"paste", "non-ASCII between CR and LF", "\x1b[200~A\r\xc3\xa9\nB\x1b[201~", {P('A'), P(13), P(0x82), P(13), P('B')}},
    {"paste", "dropped sequence between CR and LF", "\x1b[200~\r\x1b[A\n\x1b[201~", {P(13), P(13)}},
    {"paste", "keys after the paste are keys again", "\x1b[200~q\x1b[201~\x7f\x1b[A", {P('q'), P(8), E(0x48)}},
};
// clang-format on

class KeyTable : public ::testing::TestWithParam<KeyCase> {};

// The default piece of 1 << 20 bytes is longer than any row, so the whole input goes to the
// decoder in one offer.
TEST_P(KeyTable, DecodesInOneRead) { EXPECT_EQ(decode(GetParam().bytes), GetParam().events); }

// The same bytes arriving one at a time, or in pairs, give the same keys.
TEST_P(KeyTable, DecodesWhenSplitAcrossReads) {
    // Single bytes put a read boundary at every place inside a sequence or a UTF-8 character, so
    // all progress has to be kept in the decoder between calls.
    EXPECT_EQ(decode(GetParam().bytes, 1), GetParam().events);
    // Pairs mix both situations: ESC [ 1 ; 5 A arrives as "ESC [", "1 ;" and "5 A", with the
    // parameter and its final byte together in one read.
    EXPECT_EQ(decode(GetParam().bytes, 2), GetParam().events);
}

// Every row becomes a test of its own under each TEST_P of the suite, so one bad row does not hide
// the others.
INSTANTIATE_TEST_SUITE_P(Terminals, KeyTable, ::testing::ValuesIn(key_cases));

// Unlike decode(), this works on the caller's decoder and never lets time run out, so unfinished
// input stays pending for the next feed() or tick(). All the bytes of one call arrive at the same
// `now`.
std::vector<std::string> feed(KeyDecoder& d, const std::string& bytes, std::int64_t now) {
    std::vector<std::string> out;
    int done = 0;
    while (done < static_cast<int>(bytes.size())) {
        done += decode_bytes(d, reinterpret_cast<const unsigned char*>(bytes.data()) + done,
                             static_cast<int>(bytes.size()) - done, now);
        // Draining between calls makes room in the queue, so the loop goes on even when one call
        // could not take everything.
        drain(d, out);
    }
    return out;
}

// Lets time pass without any byte, so the events returned are those that the passing of time alone
// brings about.
std::vector<std::string> tick(KeyDecoder& d, std::int64_t now) {
    std::vector<std::string> out;
    decode_timeout(d, now);
    drain(d, out);
    return out;
}

using Events = std::vector<std::string>;

TEST(EscTiming, LoneEscIsTheEscKeyOnceTheWaitHasPassed) {
    KeyDecoder d;
    // No key yet: the ESC may still be the start of a sequence or an Alt prefix.
    EXPECT_EQ(feed(d, "\x1b", 1000), Events{});
    EXPECT_EQ(decoder_wait_ms(d, 1000), escape_wait_ms);
    // One millisecond short of the wait nothing happens, while the tick at exactly the full wait
    // gives the key: the limit itself counts as passed.
    EXPECT_EQ(tick(d, 1000 + escape_wait_ms - 1), Events{});
    // The remainder is worked out from the time passed in, not from the last tick: asked for 1030,
    // it is 30 less than the full wait, although a later time has been ticked already.
    EXPECT_EQ(decoder_wait_ms(d, 1000 + 30), escape_wait_ms - 30);
    EXPECT_EQ(tick(d, 1000 + escape_wait_ms), Events{P(27)});
    // -1 means that there is no deadline, which differs from 0, a wait that is already over.
    EXPECT_EQ(decoder_wait_ms(d, 2000), -1);
    // Other tests lean on this bound: they tick at 100 after a byte at 0 and expect the wait to be
    // over.
    EXPECT_LT(escape_wait_ms, 50);
}

TEST(EscTiming, SequenceCompletedWithinTheWaitIsOneKey) {
    KeyDecoder d;
    EXPECT_EQ(feed(d, "\x1b", 0), Events{});
    EXPECT_EQ(tick(d, 20), Events{});
    EXPECT_EQ(feed(d, "[2", 25), Events{});
    // The pieces join to ESC [ 2 1 ~, which is F10. It is complete 50 ms after the ESC, longer
    // than the whole wait, but only 25 ms after the byte before.
    EXPECT_EQ(feed(d, "1~", 50), Events{E(0x44)});
}

TEST(EscTiming, WaitRunsFromTheLastByte) {
    KeyDecoder d;
    feed(d, "\x1b[1", 0);
    feed(d, ";5", 30);
    // 50 ms after the ESC but 20 ms after the last byte. A wait counted from the ESC would have
    // run out here and the sequence would be lost.
    EXPECT_EQ(tick(d, 50), Events{});
    EXPECT_EQ(feed(d, "A", 60), Events{E(0x8D)});
}

TEST(EscTiming, UnfinishedSequenceIsDroppedNotTyped) {
    KeyDecoder d;
    feed(d, "\x1b[1;", 0);
    // Neither an Esc key nor the characters "[1;" may come out: only an ESC with nothing after it
    // turns into a key.
    EXPECT_EQ(tick(d, 100), Events{});
    // Had the cut sequence still been open, this "a" would have been taken as its final byte and
    // lost.
    EXPECT_EQ(feed(d, "a", 200), Events{P('a')});
}

TEST(EscTiming, EscAfterTheWaitThenTextIsTwoKeys) {
    KeyDecoder d;
    feed(d, "\x1b", 0);
    EXPECT_EQ(tick(d, 100), Events{P(27)});
    // Plain x and not Alt-x, which the same two bytes give when no wait has passed between them.
    EXPECT_EQ(feed(d, "x", 150), Events{P('x')});
}

// A terminal that answers with a flood of ESC: however many, odd or even,
// in one read or apart, they are no key, and the decoder is free again once
// the wait has passed.
TEST(EscTiming, FloodOfEscIsNoKeyAndEnds) {
    // Both parities matter: a decoder that paired the ESCs off would come out even at 3000 but
    // have one over at 3001, and report it as the Esc key.
    for (const int count : {3000, 3001}) {
        const std::string flood(static_cast<std::size_t>(count), '\x1b');
        EXPECT_EQ(decode(flood), Events{}) << count;
        // Pieces of 7 do not divide either count (3000 is 428 times 7 and 4 over), so the run has
        // to be followed across reads and ends in a short one.
        EXPECT_EQ(decode(flood, 7), Events{}) << count;
        KeyDecoder d;
        EXPECT_EQ(feed(d, flood, 0), Events{});
        // However long the run, one full wait from its last byte is pending, not one for each ESC.
        EXPECT_EQ(decoder_wait_ms(d, 0), escape_wait_ms);
        // The wait ends the run silently, where a single ESC would give the Esc key here.
        EXPECT_EQ(tick(d, escape_wait_ms), Events{});
        EXPECT_EQ(decoder_wait_ms(d, escape_wait_ms), -1);
        // A plain C shows that no ESC of the run is left to act as an Alt prefix.
        EXPECT_EQ(feed(d, "C", 500), Events{P('C')});
    }
}

TEST(EscTiming, NothingWaitsWhenNothingIsUnderWay) {
    KeyDecoder d;
    // The final A completes the cursor key, so the ESC before it leaves no deadline behind.
    feed(d, "abc\x1b[A", 0);
    EXPECT_EQ(decoder_wait_ms(d, 0), -1);
}

TEST(Paste, LostEndMarkEndsThePasteAfterAPause) {
    KeyDecoder d;
    // The parentheses keep the commas inside the braces from splitting the macro's arguments;
    // lists of one event need none.
    EXPECT_EQ(feed(d, "\x1b[200~ab", 0), (Events{P('a'), P('b')}));
    // DEL serves as the probe: inside a paste it is dropped, outside it is Backspace, so it shows
    // which state the decoder is in.
    EXPECT_EQ(feed(d, "\x7f", 10), Events{});  // still pasting: dropped
    // The full pause is left at 10, so it runs from the latest byte, even one that was dropped,
    // and not from the start of the paste.
    EXPECT_EQ(decoder_wait_ms(d, 10), paste_idle_ms);
    // The paste ends without any event; only the next key shows the change.
    EXPECT_EQ(tick(d, 10 + paste_idle_ms), Events{});
    EXPECT_EQ(feed(d, "\x7f", 1000), Events{P(8)});
}

TEST(Paste, LongPasteArrivesWholeAndInOrder) {
    std::string text;
    // The alphabet repeats every 26 characters (i = 26 is "a" again), so neighbours always differ
    // and a lost, doubled or swapped character shows up.
    for (int i = 0; i < 3000; ++i) text += static_cast<char>('a' + i % 26);
    // Far more keys than the queue holds, so decode() has to go round its offer and drain loop
    // many times in the middle of the paste.
    const Events events = decode("\x1b[200~" + text + "\x1b[201~");
    // Stops the test on a wrong count, since the loop below indexes `events` by the positions of
    // `text`.
    ASSERT_EQ(events.size(), text.size());
    for (std::size_t i = 0; i < text.size(); ++i) ASSERT_EQ(events[i], P(static_cast<unsigned char>(text[i]))) << i;
}

TEST(Queue, StopsTakingBytesWhenFullAndResumes) {
    KeyDecoder d;
    const std::string bytes(100, 'x');
    // Called directly, without feed(), because feed() would drain the queue and hide the point at
    // which the decoder stops.
    const int taken = decode_bytes(d, reinterpret_cast<const unsigned char*>(bytes.data()), 100, 0);
    EXPECT_GT(taken, 0);
    // Fewer than 100 taken means that the decoder stops at a full queue and reports how far it
    // came, which callers must use to offer the rest again.
    EXPECT_LT(taken, 100);
    std::vector<std::string> out;
    drain(d, out);
    // Each x is one key, so equal counts show that no byte was taken whose key then found no room.
    EXPECT_EQ(static_cast<int>(out.size()), taken);
}

}  // namespace

namespace {

// A code page 437 terminal in doorway mode (CTerm): bytes 0x80-0xFF are
// characters as they stand, NUL and a scan code an extended key, and the
// ANSI sequences it sends outside doorway mode still count.
const DecoderSettings doorway_terminal{Charset::Cp437, true};

// Rows with a NUL pass the length, which counts characters after the escapes are read: "\0\x02x"
// is 3, and the paste row is 6 for the start mark, 3 for the text and 6 for the end mark, 15 in
// all.
const std::vector<KeyCase> doorway_cases = {
    {"doorway", "F10", std::string("\0\x44", 2), {E(0x44)}},
    {"doorway", "Up", std::string("\0\x48", 2), {E(0x48)}},
    {"doorway", "Down", std::string("\0\x50", 2), {E(0x50)}},
    {"doorway", "Shift-Tab", std::string("\0\x0f", 2), {E(0x0F)}},
    {"doorway", "Alt-X", std::string("\0\x2d", 2), {E(0x2D)}},
    {"doorway", "Alt-1", std::string("\0\x78", 2), {E(0x78)}},
    {"doorway", "Ctrl-F12", std::string("\0\x8a", 2), {E(0x8A)}},
    {"doorway", "a code no PC key sends, swallowed with its NUL", std::string("\0\x02x", 3), {P('x')}},
    {"doorway", "NUL NUL: swallowed", std::string("\0\0y", 3), {P('y')}},
    {"doorway", "scan code bytes that are letters", std::string("\0Hq", 3), {E(0x48), P('q')}},
    // The tty sends these bytes on rather than signals: Ctrl-C is the break
    // only where no NUL comes before it, Ctrl-Z and Ctrl-\ are plain keys.
    {"doorway", "Alt-Enter (NUL and the byte of Ctrl-\\)", std::string("\0\x1c", 2), {E(0x1C)}},
    {"doorway", "NUL and the byte of Ctrl-C: no PC key, no break", std::string("\0\x03x", 3), {P('x')}},
    {"doorway", "NUL and the byte of Ctrl-Z: no PC key", std::string("\0\x1ay", 3), {P('y')}},
    {"doorway", "Ctrl-C alone is the break", "\x03", {"break"}},
    {"doorway", "Ctrl-C after a doorway key is the break", std::string("\0\x48\x03", 3), {E(0x48), "break"}},
    {"doorway", "Ctrl-C in a paste is the break", "\x1b[200~ab\x03", {P('a'), P('b'), "break"}},
    {"doorway", "Ctrl-Z and Ctrl-backslash are plain keys", "\x1a\x1c", {P(0x1A), P(0x1C)}},
    {"cp437", "o with diaeresis as its byte", "Bj\x94rk", {P('B'), P('j'), P(0x94), P('r'), P('k')}},
    {"cp437", "box and block bytes", "\xc9\xdb\xff\x80", {P(0xC9), P(0xDB), P(0xFF), P(0x80)}},
    {"cp437", "what would be a UTF-8 lead byte", "\xc3\xa9", {P(0xC3), P(0xA9)}},
    {"cp437", "Alt with a byte beyond ASCII has no PC key", "\x1b\x94z", {P('z')}},
    {"ansi", "Up", "\x1b[A", {E(0x48)}},
    {"ansi", "F10", "\x1b[21~", {E(0x44)}},
    {"ansi", "Enter, Backspace", "\r\x08\x7f", {P(13), P(8), P(8)}},
    {"ansi", "Ctrl-C", "\x03", {"break"}},
    {"ansi", "pasted text with code page 437 bytes", std::string("\x1b[200~\x94\0\r\x1b[201~", 15), {P(0x94), P(13)}},
};

// A suite of its own although the parameter type is the same: rows belong to a suite, so under
// KeyTable these would also run with the default settings and the UTF-8 rows with these.
class DoorwayKeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(DoorwayKeyTable, DecodesInOneRead) {
    // The piece size repeats decode()'s default because C++ cannot skip an argument to reach the
    // settings after it.
    EXPECT_EQ(decode(GetParam().bytes, 1 << 20, doorway_terminal), GetParam().events);
}

TEST_P(DoorwayKeyTable, DecodesByteByByte) {
    // Here the NUL and its scan code always come in separate reads, so the prefix has to be
    // remembered between calls.
    EXPECT_EQ(decode(GetParam().bytes, 1, doorway_terminal), GetParam().events);
}

INSTANTIATE_TEST_SUITE_P(Cp437Terminals, DoorwayKeyTable, ::testing::ValuesIn(doorway_cases));

// A NUL waits for its scan code as an ESC waits for what follows it; a NUL
// alone is then swallowed, and the next key typed is itself.
TEST(DoorwayTiming, LoneNulIsSwallowedOnceTheWaitHasPassed) {
    KeyDecoder d;
    d.settings = doorway_terminal;
    // Built by count because the literal "\0" would convert to an empty string and feed nothing.
    EXPECT_EQ(feed(d, std::string(1, '\0'), 1000), Events{});
    EXPECT_EQ(decoder_wait_ms(d, 1000), escape_wait_ms);
    EXPECT_EQ(tick(d, 1000 + escape_wait_ms - 1), Events{});
    // The same byte is the letter D when it stands alone; only the NUL still pending makes it F10.
    EXPECT_EQ(feed(d, "\x44", 1000 + escape_wait_ms - 1), Events{E(0x44)}) << "the scan code within the wait";
    EXPECT_EQ(feed(d, std::string(1, '\0'), 2000), Events{});
    // Nothing comes out, where an ESC left alone for as long gives the Esc key.
    EXPECT_EQ(tick(d, 2000 + escape_wait_ms), Events{});
    EXPECT_EQ(decoder_wait_ms(d, 2000 + escape_wait_ms), -1);
    // H is byte 0x48, the scan code of Up, so a NUL still remembered would turn this key into a
    // cursor key.
    EXPECT_EQ(feed(d, "H", 5000), Events{P('H')}) << "a key typed later is no scan code";
}

// Ctrl-C after a paste whose end mark has not come is the break at once,
// as the tty's signal would be: not dropped as pasted text, nor held until
// the paste's wait has passed.
TEST(DoorwayTiming, CtrlCAfterAnUnfinishedPasteIsTheBreakAtOnce) {
    KeyDecoder d;
    d.settings = doorway_terminal;
    EXPECT_EQ(feed(d, "\x1b[200~abc", 0), (Events{P('a'), P('b'), P('c')}));
    // feed() lets no time run out, so the break can only come from the byte itself while the paste
    // is still open.
    EXPECT_EQ(feed(d, "\x03", 10), Events{"break"});
}

// Ctrl-C within the wait after an unfinished string (device control, an
// operating system command, start of string, privacy message, application
// program command), its ESC, or an old mouse report ends it and is the
// break at once: nothing of it is swallowed, and what follows is a key.
TEST(DoorwayTiming, CtrlCAfterAnUnfinishedStringIsTheBreakAtOnce) {
    const struct {
        const char* name;
        const char* bytes;
    } unfinished[] = {
        {"ESC P", "\x1bP1$r"},  {"ESC ]", "\x1b]11;rgb:"},          {"ESC X", "\x1bXtext"},  {"ESC ^", "\x1b^text"},
        {"ESC _", "\x1b_text"}, {"ESC P ... ESC", "\x1bPtext\x1b"}, {"ESC [ M", "\x1b[M !"},
    };
    for (const auto& [name, bytes] : unfinished) {
        // A new decoder per row, so what one unfinished string leaves behind cannot affect the
        // next.
        KeyDecoder d;
        d.settings = doorway_terminal;
        // The text of an open string must not leak out as typed keys.
        EXPECT_EQ(feed(d, bytes, 0), Events{}) << name;
        // One millisecond before the wait would end, so the string is still open and the break
        // cannot be owed to a timeout.
        EXPECT_EQ(feed(d, "\x03", escape_wait_ms - 1), Events{"break"}) << name;
        // A plain x right after shows that the string was ended by the Ctrl-C and swallows no
        // more.
        EXPECT_EQ(feed(d, "x", escape_wait_ms), Events{P('x')}) << name;
    }
}

TEST(DoorwayTiming, ResetKeepsTheSettings) {
    KeyDecoder d;
    d.settings = doorway_terminal;
    // Resetting drops what is under way, but the settings describe the terminal and have to
    // outlast it. A decoder put back to its defaults would read this terminal's high bytes as
    // UTF-8.
    reset_decoder(d);
    EXPECT_EQ(d.settings.charset, Charset::Cp437);
    EXPECT_TRUE(d.settings.doorway);
}

TEST(Utf8Terminal, NulIsNoPrefixAndHighBytesAreUtf8) {
    // With the default settings the NUL is dropped by itself and 0x44 is the letter D; the doorway
    // table expects F10 from the same two bytes.
    EXPECT_EQ(decode(std::string("\0\x44", 2)), std::vector<std::string>{P('D')});
    // C3 B6 carries the bits 00011 and 110110, which make U+00F6, o with diaeresis, and that is
    // 0x94 in code page 437.
    EXPECT_EQ(decode("\xc3\xb6"), std::vector<std::string>{P(0x94)});
    // As UTF-8, 0x94 is a continuation byte with no lead before it and gives no key, though it is
    // the code page's own byte for the character above.
    EXPECT_EQ(decode("\x94"), std::vector<std::string>{});
}

}  // namespace
