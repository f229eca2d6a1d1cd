// The backend that unit tests link instead of a terminal: keys come from a
// script, nothing is drawn, and every end of the program throws ProgramEnded
// instead of exiting. Its own library, chosen at link time like the real
// backends.
#include "scripted_console.h"

#include "break_request.h"
#include "console_backend.h"
#include "screen_model.h"

namespace {

constexpr int script_capacity = 8192;
// Its kind None keeps it distinct from a plain key with code 3.
constexpr KeyEvent break_marker{KeyKind::None, 3};

KeyEvent script[script_capacity];
int script_head = 0;
int script_tail = 0;
int dropped = 0;
int line_lengths[script_capacity];  // the model's line_length at each key read

void push(KeyEvent key) {
    // Read slots are not reused before reset_script, so the capacity limits all keys pushed since
    // then; further ones are silently lost.
    if (script_tail < script_capacity) script[script_tail++] = key;
}

}  // namespace

void reset_script() {
    script_head = script_tail = 0;
    dropped = 0;
}

void script_keys(std::initializer_list<KeyEvent> keys) {
    for (KeyEvent key : keys) push(key);
}

void script_text(std::string_view text) {
    for (char c : text) push(plain_key(static_cast<unsigned char>(c)));
}

void script_break() { push(break_marker); }

int scripted_keys_left() { return script_tail - script_head; }

int dropped_key_count() { return dropped; }

int line_length_at_key(int index) { return index >= 0 && index < script_head ? line_lengths[index] : -2; }

ConsoleFailure console_start() { return {}; }

ConsoleFailure console_present(const ScreenModel&) { return {}; }

ConsoleFailure console_wait_key(const ScreenModel& model, KeyEvent& key) {
    if (script_head == script_tail) throw ScriptExhausted{};
    line_lengths[script_head] = model.line_length;
    const KeyEvent next = script[script_head++];
    if (next == break_marker) {
        request_break();
        key = KeyEvent{};
    } else {
        key = next;
    }
    return {};
}

void console_drop_pending_keys() {
    dropped += script_tail - script_head;
    script_head = script_tail;
}

void console_restore(const ScreenModel&, CursorAtEnd) {}

void console_exit(int status) { throw ProgramEnded{status}; }
