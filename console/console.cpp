// The console operations that the form and the program flow call, each a
// step on the screen model; write_char, write_text and read_key take the
// break and end requests first. The seam between the program and the console
// layer: the program never touches the model or a backend directly.
#include "console.h"

#include "console_backend.h"
#include "runtime.h"
#include "screen_model.h"

void start_console() { stop_on_failure(console_start()); }

void clear_screen() { model_clear(screen); }

void move_cursor(int x, int y) { model_move_cursor(screen, x, y); }

void set_attribute(unsigned char attribute) { screen.attribute = attribute; }

void write_char(unsigned char code) {
    take_break_or_end_request();
    model_write_char(screen, code);
}

void write_text(std::string_view text) {
    take_break_or_end_request();
    for (char c : text) write_char(static_cast<unsigned char>(c));
}

void write_text(const ByteString& text) { write_text(text.view()); }

void show_image(const ScreenImage& image) { model_show_image(screen, image); }

void mark_line_length(int length) { screen.line_length = length; }

KeyEvent read_key() {
    for (;;) {
        take_break_or_end_request();
        KeyEvent key;
        stop_on_failure(console_wait_key(screen, key));
        if (key.kind != KeyKind::None) return key;
    }
}
