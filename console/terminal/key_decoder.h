#pragma once
// Turns the bytes a terminal sends into key presses. Pure code: the caller
// reads the bytes and tells the time, so that the wait that tells a lone Esc
// from the start of a sequence is a plain function of the clock.
#include <cstdint>

#include "console_types.h"
#include "terminal_profile.h"

// What the decoder makes of the bytes.
enum class InputKind : std::uint8_t {
    Key,               // a key press for the program
    BreakRequest,      // Ctrl-C, when it arrives as bytes rather than as SIGINT
    SuspendRequest,    // Ctrl-Z, likewise instead of SIGTSTP
    QuitRequest,       // Ctrl-\, likewise instead of SIGQUIT
    KittyFlags,        // the terminal's answer to the kitty keyboard query; value = its flags
    DeviceAttributes,  // the terminal's answer to the primary device attributes query
};

struct InputEvent {
    InputKind kind = InputKind::Key;
    KeyEvent key{};
    int value = 0;
};

// After an Esc, a doorway NUL or an unfinished sequence, this long without a
// byte ends it: a lone Esc becomes the Esc key, anything else unfinished
// (a NUL alone, too) is dropped.
constexpr int escape_wait_ms = 40;
// A paste whose end mark never comes ends after this long without a byte.
constexpr int paste_idle_ms = 500;

enum class DecoderState : std::uint8_t {
    Ground,
    Escape,         // after ESC
    EscapeEscape,   // after ESC ESC (or more): Alt-Esc, no key, or Alt with a sequence
    Csi,            // after ESC [
    Ss3,            // after ESC O
    LinuxFunction,  // after ESC [ [ (the Linux console's F1-F5)
    Mouse,          // after ESC [ M: three bytes of an old-style mouse report
    ControlString,  // DCS, SOS, OSC, PM or APC: everything up to the string terminator
    ControlStringEscape,
    Utf8,     // inside a multi-byte UTF-8 character
    Doorway,  // after NUL in doorway mode: a PC scan code follows
};

struct KeyDecoder {
    static constexpr int sequence_capacity = 32;
    static constexpr int queue_capacity = 16;

    DecoderSettings settings;  // what the terminal sends: UTF-8 or code page 437, doorway keys
    DecoderState state = DecoderState::Ground;
    unsigned char sequence[sequence_capacity] = {};  // bytes after ESC [ or ESC O, or of the UTF-8 character
    int sequence_length = 0;
    bool sequence_overflowed = false;  // too long to keep: swallowed up to its final byte
    bool alt = false;                  // the sequence or character under way came with an Esc prefix
    int utf8_remaining = 0;            // continuation bytes still to come
    bool pasting = false;              // between the bracketed paste marks
    bool paste_after_cr = false;       // the last pasted byte was CR (CR LF is one line end)
    std::int64_t last_byte_ms = 0;

    InputEvent queue[queue_capacity] = {};
    int queue_head = 0;
    int queue_count = 0;
};

// Back to the start, keeping the settings.
void reset_decoder(KeyDecoder& decoder);

// Decodes bytes that arrived at now_ms. Stops early when the event queue is
// nearly full; returns how many bytes it took (the caller offers the rest
// again after taking events).
int decode_bytes(KeyDecoder& decoder, const unsigned char* bytes, int count, std::int64_t now_ms);

// Milliseconds from now_ms until decode_timeout has something to do, 0 when
// it is due, -1 when nothing waits for time.
int decoder_wait_ms(const KeyDecoder& decoder, std::int64_t now_ms);

// Acts on the passing of time when no byte came: ends a lone Esc, drops an
// unfinished sequence or a lone NUL, ends a paste that never closed.
void decode_timeout(KeyDecoder& decoder, std::int64_t now_ms);

// Takes the oldest decoded event; false when there is none.
bool take_input(KeyDecoder& decoder, InputEvent& event);
