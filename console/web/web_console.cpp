// The browser backend of the console layer: the model's cells drawn as VGA
// pixels on the page's canvases, key events and pastes from the page, the
// finished file offered as a download. The blink costs no drawing: the
// page's compositor shows the dark phase's canvas over the lit one, and the
// cursor as an element over both, each turned on and off by an animation
// that counts from the presentation's start. WebAssembly with Asyncify: the
// key wait awaits the page's next event, so the program's own code blocks as
// it does anywhere.
// The page's half is page.js; what the keys mean is web_keys.cpp's
// business, what the pixels are vga_canvas.cpp's.
#include <dirent.h>
#include <emscripten.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "break_request.h"
#include "console_backend.h"
#include "cp437.h"
#include "pc_keys.h"
#include "presentation.h"
#include "screen_model.h"
#include "unfinished_file.h"
#include "vga_canvas.h"
#include "web_files.h"
#include "web_keys.h"

namespace {

// A paste arrives at once; longer ones are cut here.
constexpr int key_queue_capacity = 4096;
constexpr int input_capacity = 4096;
constexpr int text_capacity = screen_cells * 3 + screen_rows + 1;
constexpr int offered_capacity = 8;

// Everything the browser backend keeps, in one place.
struct WebState {
    bool started = false;
    bool ended = false;
    Presentation presentation;  // the blink's phases; the page is never too small, it scales
    VgaCanvas lit, dark;        // the blinking cells with their glyphs, and blank
    int cursor_x = 0, cursor_y = 0;
    std::uint32_t cursor_colour = 0;
    bool blinking = false;
    unsigned beeps = 0;

    KeyEvent keys[key_queue_capacity]{};  // read from the page, not yet taken
    int key_head = 0, key_count = 0;
    bool paste_after_cr = false;
    char input[input_capacity] = {};  // where the page writes a key's name or pasted text

    unsigned char shown_screen[sizeof(ScreenImage) + 2] = {};  // the cells and cursor last drawn, for the page's tests
    char screen_text[text_capacity] = {};                      // what the text mirror shows now
    char field_text[text_capacity] = {};
    int field_cells = 0;
    int line_length = -1;                      // what the line editor held when the program last waited for a key
    char offered[offered_capacity][256] = {};  // files already offered as downloads
    int offered_count = 0;
    unsigned char file_chunk[4096];
};

WebState web;

// The page's half (page.js); these hand it what it shows.
// Their bodies are JavaScript, which clang-format would take for C++.
// clang-format off
EM_JS(double, page_now, (), { return performance.now(); });
EM_JS(void, page_start, (double blink_origin_ms, int blink_phase, int cursor_phase), {
    Module.kyxPage.start(blink_origin_ms, blink_phase, cursor_phase);
});
EM_JS(void, page_draw, (const void* lit, const CanvasSpan* lit_spans, int lit_count, const void* dark,
                        const CanvasSpan* dark_spans, int dark_count, int cursor_x, int cursor_y,
                        unsigned cursor_colour, int blinking), {
    const spans = (at, count) => HEAP32.subarray(at >> 2, (at >> 2) + 3 * count);
    Module.kyxPage.draw(HEAPU8, lit, spans(lit_spans, lit_count), dark, spans(dark_spans, dark_count),
                        { x: cursor_x, y: cursor_y, colour: cursor_colour >>> 0 }, blinking !== 0);
});
EM_JS(void, page_texts, (const char* screen, int screen_length, const char* field, int field_length,
                         const char* name, int name_length, int cells), {
    const text = (p, n) => new TextDecoder().decode(HEAPU8.subarray(p, p + n));
    Module.kyxPage.texts(text(screen, screen_length), text(field, field_length), text(name, name_length), cells);
});
EM_JS(void, page_beep, (), { Module.kyxPage.beep(); });
EM_JS(void, page_file_chunk, (const unsigned char* bytes, int length), {
    Module.kyxPage.fileChunk(HEAPU8.slice(bytes, bytes + length));
});
EM_JS(void, page_offer_file, (const char* name, int length), {
    Module.kyxPage.offerFile(new TextDecoder().decode(HEAPU8.subarray(name, name + length)));
});
// Resolves at the page's next key or paste (or after timeout_ms, unless -1).
EM_ASYNC_JS(void, page_wait, (int timeout_ms), { await Module.kyxPage.wait(timeout_ms); });
// Shows how the run ended and never resolves: the program stops here.
EM_ASYNC_JS(void, page_end, (int status), { await Module.kyxPage.end(status); });
// clang-format on

std::int64_t now_ms() { return static_cast<std::int64_t>(page_now()); }

void queue_key(KeyEvent key) {
    if (web.key_count == key_queue_capacity) return;  // typed faster than ever read: dropped
    web.keys[(web.key_head + web.key_count) % key_queue_capacity] = key;
    ++web.key_count;
}

// The screen's and the current field's words, and the field's name and
// cells (one for a checkbox), handed to the page when they change.
void mirror_texts(const ScreenModel& model) {
    char screen[text_capacity], field[text_capacity], name[text_capacity];
    const int screen_length = screen_text(model, screen, text_capacity);
    const int field_length = field_text(model, field, text_capacity);
    const int cells = field_cells(model);
    if (std::strcmp(screen, web.screen_text) == 0 && std::strcmp(field, web.field_text) == 0 &&
        cells == web.field_cells)
        return;
    std::memcpy(web.screen_text, screen, static_cast<std::size_t>(screen_length) + 1);
    std::memcpy(web.field_text, field, static_cast<std::size_t>(field_length) + 1);
    web.field_cells = cells;
    const int name_length = field_name(model, name, text_capacity);
    page_texts(screen, screen_length, field, field_length, name, name_length, cells);
}

// Draws what changed: cells on either canvas, the cursor's place or colour,
// whether anything blinks.
void show(const ScreenModel& model) {
    CanvasSpan lit[screen_rows], dark[screen_rows];
    const int lit_count = draw_canvas(web.lit, model, vga_font, true, false, lit);
    const int dark_count = draw_canvas(web.dark, model, vga_font, false, false, dark);
    const std::uint32_t colour = cursor_colour(model);
    const bool blinking = any_cell_blinks(model);
    if (lit_count > 0 || dark_count > 0 || model.cursor_x != web.cursor_x || model.cursor_y != web.cursor_y ||
        colour != web.cursor_colour || blinking != web.blinking) {
        web.cursor_x = model.cursor_x;
        web.cursor_y = model.cursor_y;
        web.cursor_colour = colour;
        web.blinking = blinking;
        std::memcpy(web.shown_screen, model.page.bytes, sizeof model.page.bytes);
        web.shown_screen[4000] = static_cast<unsigned char>(model.cursor_x);
        web.shown_screen[4001] = static_cast<unsigned char>(model.cursor_y);
        page_draw(web.lit.pixels, lit, lit_count, web.dark.pixels, dark, dark_count, model.cursor_x, model.cursor_y,
                  colour, blinking ? 1 : 0);
        mirror_texts(model);
    }
    for (; web.beeps != model.beeps; ++web.beeps) page_beep();
}

bool already_offered(const char* name) {
    for (int i = 0; i < web.offered_count; ++i)
        if (std::strcmp(web.offered[i], name) == 0) return true;
    return false;
}

// Offers every finished file of the working folder once as a download,
// under the name the browser will save it as; a file still being written
// has a temporary name (web_files.h).
ConsoleFailure offer_finished_files() {
    DIR* folder = ::opendir(".");
    if (folder == nullptr) return {};
    while (const dirent* entry = ::readdir(folder)) {
        const char* name = entry->d_name;
        struct stat status;
        if (is_temporary_name(name) || std::strcmp(name, unfinished_file_name) == 0 || already_offered(name) ||
            ::stat(name, &status) != 0 || !S_ISREG(status.st_mode) || web.offered_count == offered_capacity ||
            std::strlen(name) >= sizeof web.offered[0])
            continue;
        std::FILE* file = std::fopen(name, "rb");
        if (file == nullptr) continue;
        std::size_t n;
        while ((n = std::fread(web.file_chunk, 1, sizeof web.file_chunk, file)) > 0)
            page_file_chunk(web.file_chunk, static_cast<int>(n));
        std::fclose(file);
        std::snprintf(web.offered[web.offered_count++], sizeof web.offered[0], "%s", name);
        char offered[sizeof web.offered[0]];
        offered_name(name, offered, sizeof offered);
        page_offer_file(offered, static_cast<int>(std::strlen(offered)));
    }
    ::closedir(folder);
    return {};
}

}  // namespace

// The page's calls, by the key's name and its modifiers (web_keys.h) or by
// the text pasted, both written into the input buffer first. A key press
// returns 1 when the program reads it, so that the page keeps the browser
// from acting on it too.
extern "C" {

// The cells and the cursor (column, row) of the last frame drawn: what the
// page's tests compare the canvas with.
EMSCRIPTEN_KEEPALIVE const unsigned char* web_shown_screen() { return web.shown_screen; }

// While an entry is typed, how many characters the line editor holds (the
// entry's first is the form's, not among them) and how many it can hold:
// what the page's soft keyboard counts on. -1 outside a line.
EMSCRIPTEN_KEEPALIVE int web_line_length() { return web.line_length; }
EMSCRIPTEN_KEEPALIVE int web_line_capacity() { return line_capacity; }

EMSCRIPTEN_KEEPALIVE char* web_input_buffer() { return web.input; }
EMSCRIPTEN_KEEPALIVE int web_input_capacity() { return input_capacity; }

EMSCRIPTEN_KEEPALIVE int web_key_press(unsigned modifiers) {
    if (!web.started || web.ended) return 0;
    const WebKey key = web_key(web.input, modifiers);
    switch (key.action) {
        case WebKeyAction::Key: queue_key(key.key); return 1;
        case WebKeyAction::BreakRequest: request_break(); return 1;
        case WebKeyAction::Ignored: break;
    }
    return 0;
}

EMSCRIPTEN_KEEPALIVE void web_paste() {
    if (!web.started || web.ended) return;
    const std::string_view text(web.input);
    for (std::size_t position = 0; position < text.size();) {
        char32_t c;
        if (!decode_utf8(text, position, c)) {
            ++position;  // a byte of no character: skipped
            continue;
        }
        const KeyEvent key = pasted_key(c, web.paste_after_cr);
        if (key.kind != KeyKind::None) queue_key(key);
    }
}

EMSCRIPTEN_KEEPALIVE void web_paste_end() { web.paste_after_cr = false; }

}  // extern "C"

ConsoleFailure console_start() {
    if (web.started) return {};
    // Files come out readable, as they would from a shell's usual umask.
    ::umask(022);
    web.started = true;
    const std::int64_t now = now_ms();
    start_presentation(web.presentation, screen_columns, screen_rows, now);
    web.lit.known = web.dark.known = false;
    // The page's blink animations take their phases from here, not from a copy of their own.
    page_start(static_cast<double>(now), blink_phase_ms, cursor_blink_phase_ms);
    return {};
}

ConsoleFailure console_present(const ScreenModel& model) {
    if (!web.started) return {};
    if (const ConsoleFailure f = offer_finished_files()) return f;
    show(model);
    return {};
}

ConsoleFailure console_wait_key(const ScreenModel& model, KeyEvent& key) {
    key = {};
    web.line_length = model.line_length;
    for (;;) {
        show(model);
        if (break_requested()) return {};
        if (web.key_count > 0) {
            key = web.keys[web.key_head];
            web.key_head = (web.key_head + 1) % key_queue_capacity;
            --web.key_count;
            return {};
        }
        // The blink is the page's animations: nothing to draw until a key.
        page_wait(-1);
    }
}

void console_drop_pending_keys() { web.key_head = web.key_count = 0; }

// The page has no line below the screen to leave the cursor on: the end
// line beside it says how the run ended.
void console_restore(const ScreenModel& model, CursorAtEnd) {
    if (!web.started || web.ended) return;
    // The last screen stays; the page shows the blinking cells with their
    // glyphs and the cursor steady where the model has it (page.js's end).
    show(model);
    web.ended = true;
}

void console_exit(int status) {
    for (;;) page_end(status);
}
