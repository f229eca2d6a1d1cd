// Feeds random bytes to the key decoder in random pieces at random times.
// It must never crash, read out of bounds or stop taking bytes, every event
// must be a valid one, and once time has run out nothing may be left pending.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "key_decoder.h"

namespace {

void check_events(KeyDecoder& decoder) {
    InputEvent event;
    while (take_input(decoder, event)) {
        if (event.kind != InputKind::Key) continue;
        const KeyEvent key = event.key;
        if (key.code == 0 || (key.kind != KeyKind::Plain && key.kind != KeyKind::Extended)) std::abort();
    }
}

void run(const std::uint8_t* data, std::size_t size, DecoderSettings settings) {
    KeyDecoder decoder;
    decoder.settings = settings;
    std::int64_t now = 0;
    std::size_t at = 0;
    while (at < size) {
        // Each piece starts with a control byte: its length (1-16) and the
        // time that passed before it arrived (0-105 ms).
        const std::uint8_t control = data[at++];
        now += (control >> 4) * 7;
        decode_timeout(decoder, now);
        check_events(decoder);
        int length = 1 + (control & 15);
        if (static_cast<std::size_t>(length) > size - at) length = static_cast<int>(size - at);
        int done = 0;
        while (done < length) {
            const int used = decode_bytes(decoder, data + at + done, length - done, now);
            if (used <= 0 && decoder.queue_count == 0) std::abort();  // stuck: bytes never taken
            done += used;
            check_events(decoder);
        }
        at += static_cast<std::size_t>(length);
    }
    // Long after the last byte nothing is under way any more.
    for (int i = 0; i < 2; ++i) {
        now += 100000;
        decode_timeout(decoder, now);
        check_events(decoder);
    }
    if (decoder.state != DecoderState::Ground || decoder.pasting || decoder_wait_ms(decoder, now) != -1) std::abort();
}

}  // namespace

// Every input goes through a UTF-8 terminal's decoder and through a code
// page 437 terminal's in doorway mode, where the tty passes Ctrl-C, Ctrl-Z
// and Ctrl-\ on as bytes (0x03 the break, the others plain keys).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    run(data, size, DecoderSettings{});
    run(data, size, DecoderSettings{Charset::Cp437, true});
    return 0;
}
