// libvterm as the tests read it: bytes in, cells in PC colours, the cursor
// and the bell out. Apart from the pty, so that the screen encoder's unit
// tests feed it the encoder's bytes directly.
#include "terminal_emulator.h"

#include <cstddef>

#include "pc_colours.h"

namespace {

// Only an exact match counts, with no nearest colour, so a slightly wrong shade shows up as -2.
int pc_colour_of_rgb(unsigned rgb) {
    for (int i = 0; i < 16; ++i) {
        if (vga_palette[i] == rgb) return i;
    }
    return -2;
}

// The RGB value of an xterm 256-colour index from 16 up: the 6x6x6 cube,
// then the grey ramp.
unsigned rgb_of_xterm_index(int index) {
    // The ramp climbs in steps of 10: index 232 gives level 8 and index 255 gives 238, the same
    // for red, green and blue.
    if (index >= 232) {
        const unsigned grey = static_cast<unsigned>(8 + 10 * (index - 232));
        return grey << 16 | grey << 8 | grey;
    }
    const int cube = index - 16;
    // The six levels are 0, 95, 135, 175, 215 and 255. Index 196 makes cube 180, whose digits in
    // base 6 are 5, 0, 0: pure red, 0xFF0000.
    auto level = [](int v) { return static_cast<unsigned>(v == 0 ? 0 : 55 + 40 * v); };
    return level(cube / 36) << 16 | level(cube / 6 % 6) << 8 | level(cube % 6);
}

}  // namespace

int pc_colour_of(const VTermColor& colour, bool foreground) {
    // Must come first: libvterm marks a default colour with a flag beside its RGB or indexed
    // value, so the tests below would take it for an ordinary colour.
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) return -1;
    if (VTERM_COLOR_IS_INDEXED(&colour)) {
        const int index = colour.indexed.idx;
        // ANSI and PC number the colours differently: red is 1 in ANSI order and 4 on the PC.
        if (index < 16) return pc_from_ansi(index);
        return pc_colour_of_rgb(rgb_of_xterm_index(index));
    }
    if (VTERM_COLOR_IS_RGB(&colour)) {
        return pc_colour_of_rgb(static_cast<unsigned>(colour.rgb.red) << 16 |
                                static_cast<unsigned>(colour.rgb.green) << 8 | colour.rgb.blue);
    }
    return -2;
}

// libvterm calls back through plain C function pointers; these forward to the
// emulator given as user data.
struct TerminalEmulatorCallbacks {
    // Appends, as libvterm may call this several times for one write; the bytes wait in sent_
    // until take_sent.
    static void output(const char* bytes, size_t length, void* user) {
        static_cast<TerminalEmulator*>(user)->sent_.append(bytes, length);
    }
    // Only cursor visibility is kept; the other properties are acknowledged with 1 and otherwise
    // ignored.
    static int settermprop(VTermProp prop, VTermValue* value, void* user) {
        if (prop == VTERM_PROP_CURSORVISIBLE)
            static_cast<TerminalEmulator*>(user)->cursor_visible_ = value->boolean != 0;
        return 1;
    }
    static int bell(void* user) {
        ++static_cast<TerminalEmulator*>(user)->bells_;
        return 1;
    }
};

namespace {
// Only the callbacks in use are set; the rest stay null. Set by name, since
// the struct grows with libvterm's version.
VTermScreenCallbacks make_screen_callbacks() {
    VTermScreenCallbacks callbacks{};
    callbacks.settermprop = TerminalEmulatorCallbacks::settermprop;
    callbacks.bell = TerminalEmulatorCallbacks::bell;
    return callbacks;
}
// libvterm keeps the pointer to this table rather than a copy, so it must outlive every emulator;
// hence an object at namespace scope.
const VTermScreenCallbacks screen_callbacks = make_screen_callbacks();
}  // namespace

TerminalEmulator::TerminalEmulator(EmulatorOptions options) : options_(options) {
    // libvterm takes rows before columns, the reverse of this class's own order.
    vterm_ = vterm_new(options_.rows, options_.columns);
    vterm_set_utf8(vterm_, 1);
    vterm_output_set_callback(vterm_, TerminalEmulatorCallbacks::output, this);
    screen_ = vterm_obtain_screen(vterm_);
    if (options_.cp437_terminal || options_.bold_is_bright)
        vterm_state_set_bold_highbright(vterm_obtain_state(vterm_), 1);
    if (options_.alternate_screen) vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_set_callbacks(screen_, &screen_callbacks, this);
    // The reset prepares the screen for its first input. It follows the callbacks so that the
    // properties it sets, such as the visible cursor, reach this object too.
    vterm_screen_reset(screen_, 1);
}

// The screen belongs to vterm_ and is freed with it, so screen_ needs no release of its own.
TerminalEmulator::~TerminalEmulator() { vterm_free(vterm_); }

void TerminalEmulator::write(std::string_view utf8) { vterm_input_write(vterm_, utf8.data(), utf8.size()); }

void TerminalEmulator::feed(std::string_view bytes) {
    // Answers are appended to sent_ while the bytes are being written. Cutting back to this size
    // drops just those and keeps keys typed earlier that nobody has taken yet.
    const std::size_t before = sent_.size();
    if (options_.cp437_terminal) {
        write(cp437_reader_.read(bytes));
    } else {
        write(bytes);
    }
    if (!options_.answer_queries) sent_.resize(before);
}

// Goes past the code page 437 reader, so its doorway state is untouched, and drops the answers
// whatever answer_queries says.
void TerminalEmulator::feed_utf8(std::string_view bytes) {
    const std::size_t before = sent_.size();
    write(bytes);
    sent_.resize(before);
}

// Each comparison takes the whole string, so a special key is recognised only when it comes alone.
// Anything else goes byte by byte as plain characters: "ab" is two keys, and a byte from 0x80 up
// is typed as that code point, not decoded as UTF-8.
void TerminalEmulator::type_keys(std::string_view xterm_bytes) {
    auto key = [&](VTermKey k) { vterm_keyboard_key(vterm_, k, VTERM_MOD_NONE); };
    if (xterm_bytes == "\x1b[A")
        key(VTERM_KEY_UP);
    else if (xterm_bytes == "\x1b[B")
        key(VTERM_KEY_DOWN);
    else if (xterm_bytes == "\x1b[21~")
        key(static_cast<VTermKey>(VTERM_KEY_FUNCTION(10)));
    else if (xterm_bytes == "\r")
        key(VTERM_KEY_ENTER);
    else if (xterm_bytes == "\x7f")
        key(VTERM_KEY_BACKSPACE);
    else
        for (const unsigned char c : xterm_bytes) vterm_keyboard_unichar(vterm_, c, VTERM_MOD_NONE);
}

std::string TerminalEmulator::take_sent() {
    std::string bytes;
    // The swap leaves sent_ empty, so each byte is handed out once.
    bytes.swap(sent_);
    return bytes;
}

VTermScreenCell TerminalEmulator::vterm_cell(int x, int y) const {
    VTermScreenCell c{};
    // libvterm counts from 0 with the row first: column 80, row 25 becomes row 24, col 79.
    const VTermPos position{y - 1, x - 1};
    if (x < 1 || y < 1 || x > options_.columns || y > options_.rows ||
        vterm_screen_get_cell(screen_, position, &c) == 0) {
        // The default flags make pc_colour_of return -1; a cell left all zero would read as RGB
        // black instead.
        VTermScreenCell blank{};
        blank.fg.type = VTERM_COLOR_DEFAULT_FG;
        blank.bg.type = VTERM_COLOR_DEFAULT_BG;
        return blank;
    }
    return c;
}

TermCell TerminalEmulator::cell(int x, int y) const {
    const VTermScreenCell c = vterm_cell(x, y);
    TermCell result{};
    // An empty cell holds 0 and reads as a space. Only the first code point is taken; combining
    // marks after it are left out.
    result.glyph = c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]);
    result.fg = pc_colour_of(c.fg, true);
    result.bg = pc_colour_of(c.bg, false);
    // Only -1 is replaced; -2 stays, so a colour outside the PC's still shows as a difference.
    if (options_.default_colours_are_pc_colours) {
        if (result.fg == -1) result.fg = 7;
        if (result.bg == -1) result.bg = 0;
    }
    result.blink = c.attrs.blink != 0;
    result.bold = c.attrs.bold != 0;
    // Passed on as a flag: fg and bg are not swapped here, so a caller that wants the colours as
    // displayed must swap them.
    result.reverse = c.attrs.reverse != 0;
    return result;
}

std::string TerminalEmulator::row_text(int y) const {
    std::string text;
    // A row outside the screen yields a full line of spaces, because cell returns blanks there.
    for (int x = 1; x <= options_.columns; ++x) {
        char utf8[4];
        text.append(utf8, static_cast<std::size_t>(encode_utf8(cell(x, y).glyph, utf8)));
    }
    return text;
}

int TerminalEmulator::cursor_x() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
    return position.col + 1;
}

int TerminalEmulator::cursor_y() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
    return position.row + 1;
}

bool TerminalEmulator::cursor_visible() const { return cursor_visible_; }

int TerminalEmulator::bells() const { return bells_; }

int TerminalEmulator::columns() const { return options_.columns; }

int TerminalEmulator::rows() const { return options_.rows; }

const EmulatorOptions& TerminalEmulator::options() const { return options_; }

// Without cp437_terminal the reader is never fed, so this stays at its initial value.
bool TerminalEmulator::doorway() const { return cp437_reader_.doorway(); }

// options_ changes along with libvterm, since vterm_cell and row_text take their bounds from it.
void TerminalEmulator::resize(int columns, int rows) {
    options_.columns = columns;
    options_.rows = rows;
    vterm_set_size(vterm_, rows, columns);
}
