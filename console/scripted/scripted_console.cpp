#include "scripted_console.h"

#include "console_backend.h"
#include "keyboard.h"
#include "runtime.h"
#include "screen_model.h"

namespace {

constexpr int script_capacity = 8192;
constexpr KeyEvent break_marker{KeyKind::None, 3};

KeyEvent script[script_capacity];
int script_head = 0;
int script_tail = 0;
int dropped = 0;

void push(KeyEvent key) {
    if (script_tail < script_capacity) script[script_tail++] = key;
}

}  // namespace

void reset_console() {
    script_head = script_tail = 0;
    if (break_requested()) {  // left over from an earlier test: take it quietly
        try {
            take_pending_break();
        } catch (const ProgramEnded&) {
        }
    }
    dropped = 0;
    screen = ScreenModel{};
    clear_screen();
    line_buffer = LineBuffer{};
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

void console_start() {}

void console_present() {}

bool console_wait_key(KeyEvent& key) {
    if (script_head == script_tail) throw ScriptExhausted{};
    const KeyEvent next = script[script_head++];
    if (next == break_marker) {
        request_break();
        return false;
    }
    key = next;
    return true;
}

void console_drop_pending_keys() {
    dropped += script_tail - script_head;
    script_head = script_tail;
}

void console_restore() {}

void console_exit(int status) { throw ProgramEnded{status}; }
